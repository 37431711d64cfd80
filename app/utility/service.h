// The main window's way to the file dialogs and to the system's file browser.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class FileService {
public:
    /// Shows the open-file dialog (all files) in the start folder, else in
    /// the public Documents folder, else the platform's documents folder.
    /// The chosen file as a list of one path, or an empty list.
    QCoro::Task<QStringList> selectFiles(std::optional<QString> startFolder = std::nullopt) const;
    /// Opens a file with its program; false (and nothing started) when the
    /// path is no file.
    QCoro::Task<bool> openFile(QString path) const;
    /// Opens a folder in the file browser; false when the path is no folder.
    QCoro::Task<bool> openDirectory(QString path) const;
    /// Opens the file's folder with the file selected; false when the path
    /// is no file.
    QCoro::Task<bool> openDirectoryAndSelectedItem(QString path) const;
};
