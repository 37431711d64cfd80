#include "app/transfer/api/safe_file_name.h"

#include "app/base/file_format.h"
#include "app/common/string_path_extension.h"

#include <QFile>
#include <QStringList>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isBidiControl(char32_t u) {
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool isForbidden(char32_t u) {
    if (u < 0x20 || u == 0x7F) {
        return true;
    }
    switch (u) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        return true;
    default:
        return isBidiControl(u);
    }
}

void stripTrailingDotsAndBlanks(QString &text) {
    while (!text.isEmpty() && (text.back() == QLatin1Char('.') || text.back() == QLatin1Char(' '))) {
        text.chop(1);
    }
}

bool isDeviceName(const QString &name) {
    // Windows takes everything before the first dot, trailing blanks
    // dropped, as the device: "nul.tar.gz" and "COM1 .txt" are devices too.
    QString base = name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    while (!base.isEmpty() && base.back() == QLatin1Char(' ')) {
        base.chop(1);
    }
    base = base.toUpper();
    if (base == QLatin1String("CON") || base == QLatin1String("PRN") || base == QLatin1String("AUX") ||
        base == QLatin1String("NUL")) {
        return true;
    }
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const char16_t digit = base[3].unicode();
        // Windows also takes the superscript digits one, two and three.
        return (digit >= u'1' && digit <= u'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
    }
    return false;
}

int utf8Length(char32_t u) {
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

// The longest prefix of whole characters that fits in `bytes` UTF-8 bytes.
QString cutToBytes(const QString &text, int bytes) {
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const char32_t u = pair ? QChar::surrogateToUcs4(text[end], text[end + 1]) : text[end].unicode();
        const int n = utf8Length(u);
        if (used + n > bytes) {
            break;
        }
        used += n;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

fs::path canonicalOf(const QString &path, std::error_code &error) {
    const QByteArray encoded = QFile::encodeName(StringPathExtension::nativePath(path));
    fs::path result = fs::weakly_canonical(fs::absolute(fs::path(encoded.toStdString()), error), error);
    if (!result.empty() && result.filename().empty()) {
        result = result.parent_path(); // a trailing separator
    }
    return result;
}

} // namespace

namespace SafeFileName {

QString component(const QString &name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, name[i + 1]);
            if (isForbidden(u)) {
                out += QLatin1Char('_');
            } else {
                out += c;
                out += name[i + 1];
            }
            ++i;
            continue;
        }
        // A lone surrogate has no UTF-8 form: the file system would get a
        // replacement character or nothing.
        if (c.isSurrogate() || isForbidden(c.unicode())) {
            out += QLatin1Char('_');
        } else {
            out += c;
        }
    }
    stripTrailingDotsAndBlanks(out);
    if (out.isEmpty()) {
        return QStringLiteral("_");
    }
    if (isDeviceName(out)) {
        out.prepend(QLatin1Char('_'));
    }
    if (out.toUtf8().size() > maxComponentBytes) {
        QString extension = FileFormat::extension(out);
        if (extension.toUtf8().size() > 32) {
            extension.clear();
        }
        QString stem = out.left(out.size() - extension.size());
        stem = cutToBytes(stem, maxComponentBytes - int(extension.toUtf8().size()));
        stripTrailingDotsAndBlanks(stem);
        if (stem.isEmpty()) {
            stem = QStringLiteral("_");
        }
        out = stem + extension;
    }
    return out;
}

QString relativePath(const QString &path) {
    QStringList parts;
    QString current;
    for (const QChar c : path) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            if (!current.isEmpty()) {
                parts.append(component(current));
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) {
        parts.append(component(current));
    }
    const bool led = !path.isEmpty() && (path[0] == QLatin1Char('/') || path[0] == QLatin1Char('\\'));
    const QString joined = parts.join(QLatin1Char('\\'));
    return led ? QLatin1Char('\\') + joined : joined;
}

bool isInside(const QString &folder, const QString &target) {
    std::error_code error;
    const fs::path base = canonicalOf(folder, error);
    if (error || base.empty()) {
        return false;
    }
    const fs::path candidate = canonicalOf(target, error);
    if (error) {
        return false;
    }
    auto b = base.begin();
    auto t = candidate.begin();
    for (; b != base.end(); ++b, ++t) {
        if (t == candidate.end() || *b != *t) {
            return false;
        }
    }
    return t != candidate.end();
}

} // namespace SafeFileName
