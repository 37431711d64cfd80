#include "app/transfer/api/document_factory.h"

#include "app/base/file_format.h"
#include "app/common/async.h"
#include "app/common/encrypt.h"
#include "app/common/string_path_extension.h"
#include "app/transfer/api/safe_file_name.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path fsPath(const QString &path) {
    return fs::path(QFile::encodeName(StringPathExtension::nativePath(path)).toStdString());
}

// The folder part of a path (backslash and slash both separate): "." when
// there is none, the root itself for a path right under it.
QString folderOf(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    if (cut < 0) {
        return QStringLiteral(".");
    }
    if (cut == 0) {
        return path.left(1);
    }
    QString folder = path.left(cut);
    if (folder.size() == 2 && folder[1] == QLatin1Char(':')) {
        folder += path[cut]; // "C:\"
    }
    return folder;
}

// Makes one folder (not its parents); an existing folder is fine.
QCoro::Task<> makeFolder(QString folder) {
    auto job = [folder]() -> QString {
        std::error_code error;
        const fs::path p = fsPath(folder);
        if (fs::is_directory(p, error)) {
            return QString();
        }
        fs::create_directory(p, error);
        if (error) {
            return QString::fromStdString(error.message());
        }
        return QString();
    };
    QFuture<QString> future = QtConcurrent::run(job);
    const QString failure = co_await future;
    if (!failure.isEmpty()) {
        throw fs::filesystem_error(("cannot create the folder: " + failure).toStdString(), fsPath(folder),
                                   std::make_error_code(std::errc::io_error));
    }
}

} // namespace

QCoro::Task<QString> DocumentFactory::_createFileDirIfNeeded() {
    const QString folder = _fileDirPath;
    co_await makeFolder(folder);
    co_return folder;
}

QCoro::Task<QString> DocumentFactory::validFileDirPath() {
    detach(_createFileDirIfNeeded(), QStringLiteral("DocumentFactory validFileDirPath"));
    // A copy: QCoro moves from a non-const lvalue given to co_return.
    const QString folder = _fileDirPath;
    co_return folder;
}

QCoro::Task<bool> DocumentFactory::fileExists(QString path) {
    co_return co_await StringPathExtension::isExistContent(std::move(path));
}

QString DocumentFactory::reservationKey(const QString &path) {
    // Case folded: on Windows two names that differ only in case are one file.
    return QDir::cleanPath(StringPathExtension::nativePath(path)).toCaseFolded();
}

void DocumentFactory::release(const QString &path) {
    _reserved.remove(reservationKey(path));
}

QCoro::Task<QString> DocumentFactory::_createUniquePath(QString path) {
    const QString dir = folderOf(path);
    // A reservation is looked at again after every wait: another search may
    // have taken the name meanwhile.
    if (!isReserved(path)) {
        const bool exists = co_await fileExists(path);
        if (!exists && !isReserved(path)) {
            _reserved.insert(reservationKey(path));
            std::exception_ptr failure;
            try {
                QCoro::Task<> making = makeFolder(dir);
                co_await making;
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                release(path);
                std::rethrow_exception(failure);
            }
            co_return path;
        }
    }
    const QString fileName =
        path.mid(std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/'))) + 1);
    const QString extension = FileFormat::extension(fileName);
    const QString base = fileName.left(fileName.size() - extension.size());

    static const QRegularExpression counter(QStringLiteral("^(.*)\\(([0-9])\\)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString stem = base;
    int n = 0;
    if (const auto match = counter.match(base); match.hasMatch()) {
        stem = match.captured(1);
        n = match.captured(2).toInt();
    }
    if (dir != QLatin1String(".")) {
        stem = dir + QLatin1Char('/') + stem;
    }
    for (;;) {
        ++n;
        const QString candidate = stem + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + extension;
        if (isReserved(candidate)) {
            continue;
        }
        const bool exists = co_await fileExists(candidate);
        if (!exists && !isReserved(candidate)) {
            _reserved.insert(reservationKey(candidate));
            co_return candidate;
        }
    }
}

QCoro::Task<QString> DocumentFactory::getFilePath(QString name, std::optional<QString> dirPath) {
    const QString safeName = SafeFileName::component(name);
    QString folder;
    if (dirPath) {
        folder = *dirPath;
    } else {
        folder = co_await _createFileDirIfNeeded();
    }
    const QString candidate = join(folder, safeName);
    co_return co_await _createUniquePath(candidate);
}

QCoro::Task<QString> DocumentFactory::getFileTempPath(QString name) {
    const QString folder = _tempDirPath;
    // Windows texts of the candidates are made here, on the loop; the worker
    // only tries them in turn.
    auto job = [this, folder, name]() -> std::pair<QString, QString> {
        std::error_code error;
        QString hash = Encrypt::getMd5(name);
        QString candidate = join(folder, hash + QStringLiteral(".tmp"));
        fs::create_directories(fsPath(candidate).parent_path(), error);
        if (error) {
            return {QString(), QString::fromStdString(error.message())};
        }
        for (int attempt = 0; attempt < 100000; ++attempt) {
            const QString native = StringPathExtension::nativePath(candidate);
            QFile file(native);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                file.close();
                return {candidate, QString()};
            }
            const QFileInfo info(native);
            if (!info.exists() && !info.isSymLink()) {
                return {QString(), file.errorString()};
            }
            hash = Encrypt::getMd5(hash);
            candidate = join(folder, hash + QStringLiteral(".tmp"));
        }
        return {QString(), QStringLiteral("no free temporary name")};
    };
    QFuture<std::pair<QString, QString>> future = QtConcurrent::run(job);
    const auto [path, failure] = co_await future;
    if (path.isEmpty()) {
        throw fs::filesystem_error(("cannot create the temporary file: " + failure).toStdString(),
                                   fsPath(join(folder, Encrypt::getMd5(name) + QStringLiteral(".tmp"))),
                                   std::make_error_code(std::errc::io_error));
    }
    co_return path;
}
