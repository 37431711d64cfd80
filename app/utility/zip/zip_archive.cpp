#include "app/utility/zip/zip_archive.h"

#include "app/common/async.h"
#include "app/utility/shell.h"

namespace {

QCoro::Task<> nothing() {
    co_return;
}

QCoro::Task<std::shared_ptr<ZipArchive>> openArchive(QString path) {
    const std::optional<qint64> handle = co_await Shell::zipOpenArchive(std::move(path));
    if (!handle) {
        co_return std::shared_ptr<ZipArchive>();
    }
    co_return std::make_shared<ZipArchive>(*handle);
}

} // namespace

QCoro::Task<std::shared_ptr<ZipArchive>> ZipArchive::open(QString path) {
    return openArchive(std::move(path));
}

QCoro::Task<> ZipArchive::openFile(QString name) {
    if (!_handle) return nothing();
    return Shell::zipOpenFile(*_handle, std::move(name));
}

QCoro::Task<> ZipArchive::writeFile(QByteArray bytes) {
    if (!_handle) return nothing();
    return Shell::zipWriteFile(*_handle, std::move(bytes));
}

QCoro::Task<> ZipArchive::closeFile() {
    if (!_handle) return nothing();
    return Shell::zipCloseFile(*_handle);
}

QCoro::Task<> ZipArchive::close() {
    const std::optional<qint64> handle = std::exchange(_handle, std::nullopt);
    if (handle) {
        detach(Shell::zipCloseArchive(*handle), QStringLiteral("zipCloseArchive"));
    }
    return nothing();
}
