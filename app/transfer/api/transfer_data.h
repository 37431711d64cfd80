// The file server and the receiver never touch files themselves: the file
// server asks a data reader for the bytes of an item it serves, the receiver
// asks a data writer for a sink for the bytes it fetches and, once they are
// all there, to put them in their final place. Ordinary transfers use the
// file-backed kinds (app/transfer/backup/file_transfer_data_*); the backup
// implements the same interfaces over archive entries.
//
// A reader or writer serves one item once; it does not own the record.
#pragma once

#include "app/utility/zip/byte_sink.h"
#include "app/utility/zip/byte_stream.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TransferRecord;
class TransferRecordTask;

/// The source of one served item.
class TransferDataReader {
public:
    virtual ~TransferDataReader() = default;
    /// A stream of the item's bytes, or none when the item has no data.
    virtual QCoro::Task<std::shared_ptr<ByteStream>> openRead(std::shared_ptr<TransferRecord> record) = 0;
    /// The number of bytes openRead's stream gives; asked after openRead.
    virtual QCoro::Task<qint64> dataLength() = 0;
};

/// The sink of one fetched item.
class TransferDataWriter {
public:
    virtual ~TransferDataWriter() = default;
    /// The sink the download writes every chunk to, then flushes and closes.
    /// Throws when the destination cannot be opened for writing.
    virtual std::shared_ptr<ByteSink> openWrite() = 0;
    /// Puts the written data at `path` and gives where it ended, or none
    /// when that failed. Kinds that write to their final place directly keep
    /// this one, which does nothing and gives the empty text.
    virtual QCoro::Task<std::optional<QString>> move(QString path) {
        co_return QString();
    }
    /// Drops what was written when the item will not be kept (its pull
    /// failed or was cancelled, or its move failed); the sink, when one was
    /// opened, is already closed or is closed here. Does nothing after a
    /// move that succeeded. Kinds that cannot take data back keep this one,
    /// which does nothing.
    virtual QCoro::Task<> discard() {
        co_return;
    }
};

/// The file server's maker of readers: (record, split part's name "/" +
/// name + ".apk", none for a whole item).
using TransferDataReaderGenerator = std::function<QCoro::Task<std::shared_ptr<TransferDataReader>>(
    std::shared_ptr<TransferRecord>, std::optional<QString>)>;
/// The receiver's maker of writers: (record, the download task of a part,
/// none for a whole item); may give none.
using TransferDataWriterGenerator = std::function<QCoro::Task<std::shared_ptr<TransferDataWriter>>(
    std::shared_ptr<TransferRecord>, std::shared_ptr<TransferRecordTask>)>;
