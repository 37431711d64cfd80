// The classification of a file by the lower-case extension of its name.
#pragma once

#include <QDebug>
#include <QList>
#include <QSet>
#include <QString>

enum class FileFormatType { unsupported, contact, photo, video, music, doc, xls, ppt, pdf, txt, wps, zip };

namespace FileFormatTypeExtension {

/// Every value, in declaration order.
const QList<FileFormatType> &values();

/// The bare name: "unsupported", "photo", ...
QString name(FileFormatType type);

/// The printable form, "FileFormatType." followed by the name. The usage
/// events take the part behind its last dot as the class name.
QString toString(FileFormatType type);

} // namespace FileFormatTypeExtension

QDebug operator<<(QDebug debug, FileFormatType type);

struct FileFormat {
    FileFormatType type = FileFormatType::unsupported;
    /// Lower-case extensions without the dot.
    QSet<QString> extensions;

    /// The twelve formats in the order parse() tests them; unsupported,
    /// with no extensions, is last.
    static const QList<FileFormat> &all();

    /// The format of a path (a backslash or a slash separates components):
    /// the first format whose set holds the lower-cased extension of the last
    /// component; unsupported when none does or there is no extension.
    static FileFormat parse(const QString &path);

    /// The extension of the last component of a path, dot included, as it
    /// is written: from the last dot to the end unless that dot is the
    /// component's first character (then empty). "a." gives ".".
    static QString extension(const QString &path);
};
