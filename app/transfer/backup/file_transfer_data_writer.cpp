#include "app/transfer/backup/file_transfer_data_writer.h"

#include "app/common/string_path_extension.h"
#include "app/transfer/api/records/record_names.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/safe_file_name.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/backup/file_byte_channels.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

FileTransferDataWriter::FileTransferDataWriter(QString file, std::optional<QString> boundary,
                                               std::weak_ptr<DocumentFactory> factory)
    : _file(std::move(file)), _boundary(std::move(boundary)), _factory(std::move(factory)) {}

std::shared_ptr<ByteSink> FileTransferDataWriter::openWrite() {
    _sink = FileByteSink::open(StringPathExtension::nativePath(_file));
    return _sink;
}

namespace {
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}
} // namespace

QCoro::Task<std::optional<QString>> FileTransferDataWriter::move(QString path) {
    auto factory = _factory;
    const auto released = [factory, path] {
        if (auto f = factory.lock()) {
            f->release(path);
        }
    };

    // Every byte is on disk and the file closed before it is renamed.
    if (auto sink = std::exchange(_sink, nullptr)) {
        std::exception_ptr failure;
        try {
            co_await sink->close();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            TransferErrorStatistics::event(TransferError::receiveMoveFile(describe(failure)));
            released();
            co_return std::nullopt;
        }
    }

    const QString source = StringPathExtension::nativePath(_file);
    const QString target = StringPathExtension::nativePath(path);
    const std::optional<QString> boundary = _boundary;
    auto job = [source, target, path, boundary]() -> QString {
        if (boundary && !SafeFileName::isInside(*boundary, path)) {
            return QStringLiteral("the target lies outside the receive folder: ") + path;
        }
        std::error_code error;
        const fs::path parent = fs::path(QFile::encodeName(target).toStdString()).parent_path();
        if (!parent.empty()) {
            fs::create_directories(parent, error);
            if (error) {
                return QStringLiteral("cannot create the folder: ") + QString::fromStdString(error.message());
            }
        }
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) {
            return QStringLiteral("the target exists: ") + path;
        }
        // QFile::rename never replaces an existing file (on Linux it renames
        // with RENAME_NOREPLACE), so a file that appeared meanwhile is kept.
        QFile file(source);
        if (!file.rename(target)) {
            return QStringLiteral("cannot rename: ") + file.errorString();
        }
        return QString();
    };
    QFuture<QString> future = QtConcurrent::run(job);
    const QString failure = co_await future;
    released();
    if (!failure.isEmpty()) {
        TransferErrorStatistics::event(TransferError::receiveMoveFile(failure));
        co_return std::nullopt;
    }
    _moved = true;
    co_return path;
}

QCoro::Task<> FileTransferDataWriter::discard() {
    if (_moved) {
        co_return;
    }
    if (auto sink = std::exchange(_sink, nullptr)) {
        try {
            co_await sink->close();
        } catch (...) {
            // The file goes whatever its last write did.
        }
    }
    const QString source = StringPathExtension::nativePath(_file);
    auto job = [source] { QFile::remove(source); };
    QFuture<void> future = QtConcurrent::run(job);
    co_await future;
}

namespace {
// A plain function, so that nothing it uses lives in a lambda object that
// may be gone when the coroutine resumes.
QCoro::Task<std::shared_ptr<TransferDataWriter>> makeWriter(std::shared_ptr<DocumentFactory> factory,
                                                            std::shared_ptr<TransferRecord> record,
                                                            std::shared_ptr<TransferRecordTask> task) {
    const QString name = RecordNames::baseName(task ? task->path() : record->fullName());
    const QString temp = co_await factory->getFileTempPath(name);
    const QString boundary = record->documentPath().value_or(factory->fileDirPath());
    co_return std::make_shared<FileTransferDataWriter>(temp, boundary, factory);
}
} // namespace

TransferDataWriterGenerator FileTransferDataWriter::generator(std::shared_ptr<DocumentFactory> factory) {
    return [factory](std::shared_ptr<TransferRecord> record, std::shared_ptr<TransferRecordTask> task) {
        return makeWriter(factory, std::move(record), std::move(task));
    };
}
