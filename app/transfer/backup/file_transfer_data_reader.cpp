#include "app/transfer/backup/file_transfer_data_reader.h"

#include "app/common/string_path_extension.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/backup/file_byte_channels.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

QCoro::Task<std::shared_ptr<ByteStream>> FileTransferDataReader::openRead(std::shared_ptr<TransferRecord> record) {
    const std::optional<QString> file = co_await record->writeToCache();
    if (!file) {
        TransferErrorStatistics::event(TransferError::uploadWriteCache());
        co_return std::shared_ptr<ByteStream>();
    }
    _file = file;
    co_return std::make_shared<FileByteStream>(StringPathExtension::nativePath(*file));
}

QCoro::Task<qint64> FileTransferDataReader::dataLength() {
    if (!_file) {
        co_return 0;
    }
    const QString native = StringPathExtension::nativePath(*_file);
    auto job = [native]() -> qint64 {
        const QFileInfo info(native);
        return info.exists() ? info.size() : -1;
    };
    QFuture<qint64> future = QtConcurrent::run(job);
    const qint64 size = co_await future;
    if (size < 0) {
        throw LocalFileError(("the served file has gone: " + native).toStdString());
    }
    co_return size;
}

TransferDataReaderGenerator FileTransferDataReader::generator() {
    return [](std::shared_ptr<TransferRecord>, std::optional<QString>) -> QCoro::Task<std::shared_ptr<TransferDataReader>> {
        co_return std::make_shared<FileTransferDataReader>();
    };
}
