#include "app/base/absolute_path.h"

#include <QList>
#include <QStringList>

std::unique_ptr<AbsolutePath> AbsolutePath::_documents;

namespace {

bool isSeparator(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Length of the root of a Windows path: "\\server\share", "\", "C:\" or
// "C:" (0 for a relative path).
qsizetype rootLength(const QString &path) {
    const qsizetype n = path.size();
    if (n == 0) {
        return 0;
    }
    if (isSeparator(path[0])) {
        if (n < 2 || !isSeparator(path[1])) {
            return 1;
        }
        // Network path: the server and the share belong to the root.
        qsizetype i = 2;
        while (i < n && !isSeparator(path[i])) {
            ++i;
        }
        if (i >= n) {
            return n;
        }
        ++i;
        while (i < n && !isSeparator(path[i])) {
            ++i;
        }
        return i;
    }
    if (n >= 2 && isAsciiLetter(path[0]) && path[1] == QLatin1Char(':')) {
        return (n >= 3 && isSeparator(path[2])) ? 3 : 2;
    }
    return 0;
}

} // namespace

QCoro::Task<> AbsolutePath::setup() {
    if (_documents) {
        throw LateInitializationError("Field 'documents' has already been initialized.");
    }
    _documents = std::make_unique<AbsolutePath>(QString());
    co_return;
}

const AbsolutePath &AbsolutePath::documents() {
    if (!_documents) {
        throw LateInitializationError("Field 'documents' has not been initialized.");
    }
    return *_documents;
}

bool AbsolutePath::hasScheme(const QString &text) {
    if (text.isEmpty() || !isAsciiLetter(text[0])) {
        return false;
    }
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(':')) {
            return true;
        }
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
            c != QLatin1Char('.')) {
            return false;
        }
    }
    return false;
}

bool AbsolutePath::isAbsolute(const QString &path) {
    if (path.isEmpty()) {
        return false;
    }
    if (isSeparator(path[0])) {
        return true;
    }
    return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == QLatin1Char(':') && isSeparator(path[2]);
}

QString AbsolutePath::normalize(const QString &path) {
    const qsizetype rootLen = rootLength(path);
    QString root = path.left(rootLen);
    root.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // "C:" alone is relative to that drive's current folder: ".." stays.
    const bool driveRelative = rootLen == 2 && root[1] == QLatin1Char(':');
    const bool rooted = rootLen > 0 && !driveRelative;

    QStringList parts;
    QString rest = path.mid(rootLen);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList segments = rest.split(QLatin1Char('\\'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".")) {
            continue;
        }
        if (segment == QLatin1String("..")) {
            if (!parts.isEmpty() && parts.last() != QLatin1String("..")) {
                parts.removeLast();
            } else if (!rooted) {
                parts.append(segment);
            }
            // Above the root: dropped.
            continue;
        }
        parts.append(segment);
    }

    QString joined = parts.join(QLatin1Char('\\'));
    if (driveRelative) {
        return root + joined;
    }
    if (!rooted) {
        return joined.isEmpty() ? QStringLiteral(".") : joined;
    }
    if (joined.isEmpty()) {
        return root;
    }
    if (!root.endsWith(QLatin1Char('\\'))) {
        root += QLatin1Char('\\');
    }
    return root + joined;
}

QString AbsolutePath::relative(const QString &path) const {
    if (hasScheme(path)) {
        return path;
    }
    if (isAbsolute(path)) {
        return normalize(path);
    }
    return path;
}

QString AbsolutePath::absolute(const QString &path) const {
    if (hasScheme(path)) {
        return path;
    }
    if (!isAbsolute(path)) {
        if (_base.isEmpty()) {
            return path;
        }
        QString joined = _base;
        if (!isSeparator(joined.back())) {
            joined += QLatin1Char('\\');
        }
        return joined + path;
    }
    return path;
}
