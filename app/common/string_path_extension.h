// File-system tests on a path text. The product writes Windows paths; they
// reach the real file system only through nativePath().
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace StringPathExtension {

/// The path in the form of the file system we run on: unchanged on Windows,
/// every backslash turned into a slash elsewhere.
QString nativePath(const QString &path);

/// Something exists at the path (a file, a folder or any other entry),
/// links followed; a link that leads nowhere counts as missing.
QCoro::Task<bool> isExistContent(QString path);
/// A file exists at the path (links followed).
QCoro::Task<bool> isFile(QString path);
/// A folder exists at the path (links followed).
QCoro::Task<bool> isDirectory(QString path);

// Each test fails with std::filesystem::filesystem_error when the query
// itself fails (for example a parent folder that may not be searched).

} // namespace StringPathExtension
