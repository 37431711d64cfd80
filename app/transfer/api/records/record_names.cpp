#include "app/transfer/api/records/record_names.h"

#include "app/base/file_format.h"

#include <algorithm>

namespace {

bool isUnreserved(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_' || b == '~';
}

bool isSubDelim(unsigned char b) {
    switch (b) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

template <typename Allowed>
QString percentEncode(const QString &text, Allowed allowed) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char ch : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        if (allowed(b)) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

} // namespace

namespace RecordNames {

const QString placeholderUrl = QStringLiteral("http://localhost/thumbnail");

QString baseName(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

QString extensionWithoutDot(const QString &path) {
    return FileFormat::extension(path).mid(1);
}

QString afterLastUnderscore(const QString &text) {
    return text.mid(text.lastIndexOf(QLatin1Char('_')) + 1);
}

bool hasExtension(const QString &name) {
    return !FileFormat::extension(name).isEmpty();
}

QString fullName(const QString &name, const QString &rawExt) {
    if (hasExtension(name) || rawExt.isEmpty()) {
        return name;
    }
    return name + QLatin1Char('.') + rawExt;
}

QString identifier(MediaType type, const QString &host, const QString &metadataid, qint64 length,
                   const QDateTime &modified) {
    const auto userInfo = [](unsigned char b) { return isUnreserved(b) || isSubDelim(b) || b == ':'; };
    const auto hostChar = [](unsigned char b) { return isUnreserved(b) || isSubDelim(b); };
    const auto pathChar = [](unsigned char b) {
        return isUnreserved(b) || isSubDelim(b) || b == ':' || b == '@' || b == '/';
    };
    QString path = metadataid;
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    return QStringLiteral("pellandor://") + percentEncode(MediaTypeExtension::stringValue(type), userInfo) +
           QLatin1Char('@') + percentEncode(host.toLower(), hostChar) + percentEncode(path, pathChar) +
           QStringLiteral("?s=") + QString::number(length) + QStringLiteral("&t=") +
           QString::number(modified.toMSecsSinceEpoch());
}

} // namespace RecordNames
