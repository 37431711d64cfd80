// The data writers and readers of a backup archive: a backup writes every
// received item into an entry of the session's archive, then the two index
// entries; a restore serves an item from its entry of a stored archive.
#pragma once

#include "app/transfer/api/transfer_data.h"
#include "app/transfer/backup/backup_custom_message.h"

#include <QCborMap>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UnzipArchive;
class ZipArchiveWriter;

/// The sink of one received item: a new entry of the archive, under the
/// item's entry name (ZipArchivePackage::entryName). Nothing is moved when
/// the item is done (the final path is the empty text); an item that fails
/// keeps its entry, partial or empty, since a zip entry cannot be taken
/// back.
///
/// A failure of the data itself (an error added to the sink, such as a phone
/// that sends more than it announced) ends this entry with what it holds and
/// fails this sink only: the archive's later entries are written as usual. A
/// writer dropped with its sink still open closes the entry, so a forgotten
/// sink never holds back the entries after it.
class ZipTransferDataWriter : public TransferDataWriter {
public:
    ZipTransferDataWriter(QString entryName, std::shared_ptr<ZipArchiveWriter> archive);
    ~ZipTransferDataWriter() override;

    const QString &entryName() const { return _entryName; }

    /// The entry's sink, at once (ZipArchiveWriter::openStream); each call
    /// opens a new entry.
    std::shared_ptr<ByteSink> openWrite() override;
    /// Closes the entry with what it holds.
    QCoro::Task<> discard() override;

    /// Writes `content` as the whole entry: open, add, flush, close.
    QCoro::Task<> write(QByteArray content);

    /// The receiver's maker for a backup: none without an archive (`archive`
    /// gives the session's current one, asked at each call) or when it did
    /// not open; else a writer of the item's (or part's) entry.
    static TransferDataWriterGenerator generator(std::function<std::shared_ptr<ZipArchiveWriter>()> archive);

private:
    QString _entryName;
    std::shared_ptr<ZipArchiveWriter> _archive;
    std::shared_ptr<ByteSink> _sink;
};

/// The session summary entry "info.txt".
class BackupRecordInfoDataWriter : public ZipTransferDataWriter {
public:
    explicit BackupRecordInfoDataWriter(std::shared_ptr<ZipArchiveWriter> archive);
    /// The entry's bytes: the session as compact UTF-8 JSON.
    static QByteArray content(const BackupHistorySession &session);
};

/// The item index entry "records.txt".
class BackupAllRecordDataWriter : public ZipTransferDataWriter {
public:
    explicit BackupAllRecordDataWriter(std::shared_ptr<ZipArchiveWriter> archive);
    /// The entry's bytes: {"session_id", "records"} as compact UTF-8 JSON.
    static QByteArray content(const QString &sessionId, const std::vector<nlohmann::ordered_json> &records);
};

/// The source of one restored item: an entry of an open stored archive.
/// The stream gives exactly the entry's stated length: an entry whose bytes
/// run short or long fails the stream with BackupArchiveError.
class ZipTransferDataReader : public TransferDataReader {
public:
    ZipTransferDataReader(QString entryName, std::shared_ptr<UnzipArchive> archive, QCborMap info);
    ~ZipTransferDataReader() override;

    /// The reader of the entry `name`: opens it, reads its information and
    /// closes it again. None when the archive has no such entry (any
    /// UnzipError on the way) or the entry states no usable length; other
    /// failures pass on.
    static QCoro::Task<std::shared_ptr<ZipTransferDataReader>> fromArchive(std::shared_ptr<UnzipArchive> archive,
                                                                           QString name);

    const QString &entryName() const { return _entryName; }
    const QCborMap &info() const { return _info; }

    /// The entry's bytes in blocks of 65536.
    QCoro::Task<std::shared_ptr<ByteStream>> openRead(std::shared_ptr<TransferRecord> record) override;
    /// The entry's "uncompressed" size.
    QCoro::Task<qint64> dataLength() override;

    /// The archive is closed when the stream ends or is cancelled (or with
    /// the reader, when no stream was opened): for an archive opened for
    /// this reader alone.
    void setClosesArchive(bool closes) { _closesArchive = closes; }

    /// The file server's maker for a restore: the archive `archivePath`
    /// gives (none: no reader) opened anew for each request, the entry of
    /// the record (and part) looked up in it; the archive is closed once the
    /// item has been served, at once when there is no reader.
    static TransferDataReaderGenerator generator(std::function<std::optional<QString>()> archivePath);

private:
    QString _entryName;
    std::shared_ptr<UnzipArchive> _archive;
    QCborMap _info;
    bool _closesArchive = false;
    bool _streamOpened = false;
};
