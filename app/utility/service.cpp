#include "app/utility/service.h"

#include "app/common/string_path_extension.h"
#include "app/utility/shell.h"
#include "app/utility/special_folder_path.h"

#include <QDebug>
#include <QStandardPaths>

QCoro::Task<QStringList> FileService::selectFiles(std::optional<QString> startFolder) const {
    QString folder;
    if (startFolder) {
        folder = *startFolder;
    } else {
        const std::optional<QString> common = co_await PlatformWindowsSpecialFolderPath::commonDocuments.path();
        folder = common ? *common : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    qInfo().noquote() << "FileService selectFiles: opened dirPath = " + folder;
    QStringList filters{QStringLiteral("All Files"), QStringLiteral("*.*")};
    const std::optional<QString> chosen = co_await Shell::showOpenFileDialog(std::move(filters), folder);
    QStringList files;
    if (chosen) {
        files.append(*chosen);
    }
    co_return files;
}

QCoro::Task<bool> FileService::openFile(QString path) const {
    const bool isFile = co_await StringPathExtension::isFile(path);
    if (!isFile) co_return false;
    const bool started = co_await Shell::execute(path);
    co_return started;
}

QCoro::Task<bool> FileService::openDirectory(QString path) const {
    const bool isFolder = co_await StringPathExtension::isDirectory(path);
    if (!isFolder) co_return false;
    const bool started = co_await Shell::execute(path);
    co_return started;
}

QCoro::Task<bool> FileService::openDirectoryAndSelectedItem(QString path) const {
    const bool isFile = co_await StringPathExtension::isFile(path);
    if (!isFile) co_return false;
    const QString parameters = QStringLiteral("/select,\"") + path + QStringLiteral("\"");
    const bool started = co_await Shell::execute(QStringLiteral("explorer.exe"), parameters);
    co_return started;
}
