#include "app/base/file_format.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace {

QSet<QString> setOf(std::initializer_list<const char *> items) {
    QSet<QString> set;
    for (const char *item : items) {
        set.insert(QString::fromLatin1(item));
    }
    return set;
}

QList<FileFormat> makeFormats() {
    using T = FileFormatType;
    return {
        {T::contact, setOf({"vcf", "x-vcard"})},
        {T::photo, setOf({"bmp", "png", "jpg", "jpeg", "tiff", "tif", "ico", "pic", "pct", "pict", "pntg", "gif",
                          "heic", "heif", "webp"})},
        {T::video,
         setOf({"mp4",  "3gp",  "3gp2", "3g2",   "3gpp",  "amv",   "asf",  "axv",  "divx", "dv",   "flv",
                "f4v",  "gvi",  "gxf",  "m1v",   "m2p",   "m2t",   "m2ts", "m2v",  "m4v",  "mks",  "mkv",
                "moov", "mov",  "mp2v", "mpeg",  "mpeg1", "mpeg2", "mpeg4", "mpg", "mpv",  "mt2s", "mts",
                "mxf",  "mxg",  "nsv",  "nuv",   "oga",   "ogm",   "ogv",  "ogx",  "spx",  "ps",   "qt",
                "rec",  "rm",   "rmvb", "tod",   "ts",    "tts",   "vob",  "vro",  "webm", "wm",   "wmv",
                "wtv",  "xesc", "avi",  "vfw",   "m75",   "m15"})},
        {T::music,
         setOf({"aac", "aiff", "aif", "aifc", "ac3", "amr",  "aob", "ape",  "axa", "caf", "flac", "it",
                "m2a", "m4r",  "m4a", "m4b",  "mka", "mlp",  "mod", "mp1",  "mp2", "mp3", "mpa",  "mpc",
                "mpga", "oga", "ogg", "oma",  "opus", "rmi", "s3m", "spx",  "tta", "voc", "vqf",  "wav",
                "w64", "wma",  "wv",  "xa",   "xm",  "m4p",  "au",  "ulw",  "snd", "ra",  "mid",  "mmf"})},
        {T::doc, setOf({"docx", "docm", "dotx", "dotm", "doc", "dot"})},
        {T::xls, setOf({"xls", "xlsx", "xlsm", "xltx", "xltm", "xlsb", "xlam"})},
        {T::ppt, setOf({"pptx", "pptm", "ppsx", "potx", "potm", "ppam"})},
        {T::pdf, setOf({"pdf"})},
        // Plain text and source code; "py" is our choice for the one further
        // source-code extension.
        {T::txt, setOf({"txt", "log", "cmd", "bat", "ini", "h", "c", "cpp", "cc", "cs", "java", "php", "m", "mm",
                        "swift", "md", "csv", "prn", "py"})},
        {T::wps, setOf({"wps", "wpt", "et", "ett", "dps", "dpt"})},
        {T::zip, setOf({"zip", "rar", "gz", "7z"})},
        {T::unsupported, {}},
    };
}

} // namespace

namespace FileFormatTypeExtension {

const QList<FileFormatType> &values() {
    using T = FileFormatType;
    static const QList<FileFormatType> all{T::unsupported, T::contact, T::photo, T::video, T::music, T::doc,
                                           T::xls,         T::ppt,     T::pdf,   T::txt,   T::wps,   T::zip};
    return all;
}

QString name(FileFormatType type) {
    switch (type) {
    case FileFormatType::unsupported:
        return QStringLiteral("unsupported");
    case FileFormatType::contact:
        return QStringLiteral("contact");
    case FileFormatType::photo:
        return QStringLiteral("photo");
    case FileFormatType::video:
        return QStringLiteral("video");
    case FileFormatType::music:
        return QStringLiteral("music");
    case FileFormatType::doc:
        return QStringLiteral("doc");
    case FileFormatType::xls:
        return QStringLiteral("xls");
    case FileFormatType::ppt:
        return QStringLiteral("ppt");
    case FileFormatType::pdf:
        return QStringLiteral("pdf");
    case FileFormatType::txt:
        return QStringLiteral("txt");
    case FileFormatType::wps:
        return QStringLiteral("wps");
    case FileFormatType::zip:
        return QStringLiteral("zip");
    }
    return QStringLiteral("unsupported");
}

QString toString(FileFormatType type) {
    return QStringLiteral("FileFormatType.") + name(type);
}

} // namespace FileFormatTypeExtension

QDebug operator<<(QDebug debug, FileFormatType type) {
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << FileFormatTypeExtension::toString(type);
    return debug;
}

const QList<FileFormat> &FileFormat::all() {
    static const QList<FileFormat> formats = makeFormats();
    return formats;
}

QString FileFormat::extension(const QString &path) {
    const qsizetype separator = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QString component = path.mid(separator + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return QString();
    }
    return component.mid(dot);
}

FileFormat FileFormat::parse(const QString &path) {
    QString ext = extension(path).toLower();
    if (ext.startsWith(QLatin1Char('.'))) {
        ext.remove(0, 1);
    }
    const auto &formats = all();
    if (!ext.isEmpty()) {
        for (const FileFormat &format : formats) {
            if (format.extensions.contains(ext)) {
                return format;
            }
        }
    }
    return formats.last();
}
