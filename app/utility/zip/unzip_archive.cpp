#include "app/utility/zip/unzip_archive.h"

#include "app/common/async.h"
#include "app/utility/shell.h"
#include "app/utility/zip/unzip_archive_stream.h"

namespace {

QCoro::Task<> nothing() {
    co_return;
}

QCoro::Task<QCborMap> noEntry() {
    throw UnzipError();
    co_return QCborMap();
}

QCoro::Task<std::optional<QByteArray>> noBytes() {
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<UnzipArchive>> openArchive(QString path) {
    const std::optional<qint64> handle = co_await Shell::unzipOpenArchive(std::move(path));
    if (!handle) {
        co_return std::shared_ptr<UnzipArchive>();
    }
    co_return std::make_shared<UnzipArchive>(*handle);
}

} // namespace

QCoro::Task<std::shared_ptr<UnzipArchive>> UnzipArchive::open(QString path) {
    return openArchive(std::move(path));
}

QCoro::Task<> UnzipArchive::openFile(QString name) {
    if (!_handle) return nothing();
    return Shell::unzipOpenFile(*_handle, std::move(name));
}

QCoro::Task<> UnzipArchive::closeFile() {
    if (!_handle) return nothing();
    return Shell::unzipCloseFile(*_handle);
}

QCoro::Task<QCborMap> UnzipArchive::fileInfo() {
    if (!_handle) return noEntry();
    return Shell::unzipFileInfo(*_handle);
}

QCoro::Task<std::optional<QByteArray>> UnzipArchive::readFile(qint64 count) {
    if (!_handle) return noBytes();
    return Shell::unzipReadFile(*_handle, count);
}

QCoro::Task<> UnzipArchive::close() {
    const std::optional<qint64> handle = std::exchange(_handle, std::nullopt);
    if (handle) {
        detach(Shell::unzipCloseArchive(*handle), QStringLiteral("unzipCloseArchive"));
    }
    return nothing();
}

std::shared_ptr<UnzipArchiveStream> UnzipArchive::openStream(QString name) {
    return std::make_shared<UnzipArchiveStream>(std::move(name), shared_from_this());
}
