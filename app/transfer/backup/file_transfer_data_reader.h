// The source of one served item of an ordinary transfer: the record's local
// file (for the PC's own files, the file at the record's metadata id).
#pragma once

#include "app/transfer/api/transfer_data.h"

class FileTransferDataReader : public TransferDataReader {
public:
    /// The record's file (writeToCache) read whole; none, with
    /// "error-uploadWriteCache" reported, when the record gives no file.
    QCoro::Task<std::shared_ptr<ByteStream>> openRead(std::shared_ptr<TransferRecord> record) override;
    /// 0 before openRead found a file; else the size the file system
    /// reports now (fails when the file has gone).
    QCoro::Task<qint64> dataLength() override;

    /// The file found by openRead (a Windows path text).
    const std::optional<QString> &file() const { return _file; }

    /// The file server's maker: a new reader whatever the record or part.
    static TransferDataReaderGenerator generator();

private:
    std::optional<QString> _file;
};
