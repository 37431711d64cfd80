// Files dropped on the window arrive as file addresses; the screens want
// Windows paths.
#pragma once

#include <QString>
#include <QStringList>

/// The address's path part less one leading "/", every "/" turned into "\",
/// then percent-decoded: "file:///C:/My%20Files/a.txt" and
/// "/C:/My%20Files/a.txt" both give "C:\My Files\a.txt".
QString droppedAddressToWindowsPath(const QString &address);
QStringList droppedAddressesToWindowsPaths(const QStringList &addresses);
