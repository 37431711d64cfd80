#include "app/transfer/backup/zip_transfer_data.h"

#include "app/common/async.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/records/transfer_record_task.h"
#include "app/transfer/backup/zip_archive_package.h"
#include "app/utility/shell.h"
#include "app/utility/zip/unzip_archive.h"
#include "app/utility/zip/unzip_archive_stream.h"
#include "app/utility/zip/zip_archive_writer.h"

#include <QDebug>

#include <exception>

namespace {

QCoro::Task<> closeQuietly(std::shared_ptr<ByteSink> sink) {
    try {
        co_await sink->close();
    } catch (...) {
        // The entry's own failure; its writer has reported it.
    }
}

QCoro::Task<> closeArchive(std::shared_ptr<UnzipArchive> archive) {
    try {
        co_await archive->close();
    } catch (...) {
    }
}

/// An archive entry's sink that keeps a failure of the data to itself: an
/// error added to it ends the entry cleanly with the bytes it holds (so the
/// archive's later entries still follow) and fails only this sink.
class EntrySink : public ByteSink {
public:
    explicit EntrySink(std::shared_ptr<ByteSink> entry) : _entry(std::move(entry)) {}

    void add(QByteArray chunk) override {
        if (_closed) throw std::logic_error("EntrySink::add after close");
        if (_failure) return;
        _entry->add(std::move(chunk));
    }
    void addError(std::exception_ptr error) override {
        if (_closed) throw std::logic_error("EntrySink::addError after close");
        if (_failure || !error) return;
        _failure = error;
        _closed = true;
        _entryClosed = share(_entry->close());
    }
    QCoro::Task<> flush() override { return flushed(_entry, _failure); }
    QCoro::Task<> close() override {
        if (!_failure && !_closed) {
            _closed = true;
            _entryClosed = share(_entry->close());
        }
        return ended(_entryClosed, _failure);
    }
    QCoro::Task<> done() override {
        if (_failure) return ended(_entryClosed, _failure);
        return _entry->done();
    }

    bool isClosed() const { return _closed; }

private:
    static QCoro::Task<> flushed(std::shared_ptr<ByteSink> entry, std::exception_ptr failure) {
        if (failure) std::rethrow_exception(failure);
        co_await entry->flush();
    }
    static QCoro::Task<> ended(SharedFuture<void> entryClosed, std::exception_ptr failure) {
        if (failure) {
            try {
                co_await entryClosed;
            } catch (...) {
            }
            std::rethrow_exception(failure);
        }
        co_await entryClosed;
    }

    /// The entry's close, kept so that every close and done waits for it.
    static SharedFuture<void> share(QCoro::Task<> task) {
        Promise<void> promise;
        SharedFuture<void> future = promise.future();
        settle(std::move(task), std::move(promise));
        return future;
    }
    static QCoro::Task<> settle(QCoro::Task<> task, Promise<void> promise) {
        try {
            co_await task;
            promise.setValue();
        } catch (...) {
            promise.setException(std::current_exception());
        }
    }

    std::shared_ptr<ByteSink> _entry;
    std::exception_ptr _failure;
    bool _closed = false;
    SharedFuture<void> _entryClosed;
};

/// The entry's bytes, exactly as many as its information states.
class EntryStream : public ByteStream {
public:
    EntryStream(std::shared_ptr<UnzipArchiveStream> inner, QString name, qint64 length,
                std::shared_ptr<UnzipArchive> closeAtEnd)
        : _inner(std::move(inner)), _name(std::move(name)), _length(length), _closeAtEnd(std::move(closeAtEnd)) {}
    ~EntryStream() override {
        if (_closeAtEnd) detach(closeArchive(std::exchange(_closeAtEnd, nullptr)), QStringLiteral("unzip close"));
    }

    QCoro::Task<std::optional<QByteArray>> next() override { return nextBlock(this); }
    QCoro::Task<> cancel() override { return stop(this); }

private:
    static QCoro::Task<std::optional<QByteArray>> nextBlock(EntryStream *self) {
        if (self->_ended) co_return std::nullopt;
        std::optional<QByteArray> block;
        std::exception_ptr failure;
        try {
            block = co_await self->_inner->next();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await self->finish();
            throw BackupArchiveError(QStringLiteral("the entry %1 cannot be read").arg(self->_name));
        }
        if (block) {
            self->_read += block->size();
            if (self->_read > self->_length) {
                co_await self->finish();
                throw BackupArchiveError(
                    QStringLiteral("the entry %1 holds more than its %2 bytes").arg(self->_name).arg(self->_length));
            }
            co_return block;
        }
        const qint64 read = self->_read;
        co_await self->finish();
        if (read < self->_length) {
            throw BackupArchiveError(QStringLiteral("the entry %1 ends after %2 of its %3 bytes")
                                         .arg(self->_name)
                                         .arg(read)
                                         .arg(self->_length));
        }
        co_return std::nullopt;
    }
    static QCoro::Task<> stop(EntryStream *self) {
        co_await self->finish();
    }
    QCoro::Task<> finish() {
        if (_ended) co_return;
        _ended = true;
        std::shared_ptr<UnzipArchiveStream> inner = _inner;
        co_await inner->cancel();
        if (std::shared_ptr<UnzipArchive> archive = std::exchange(_closeAtEnd, nullptr)) co_await closeArchive(archive);
    }

    std::shared_ptr<UnzipArchiveStream> _inner;
    QString _name;
    qint64 _length;
    qint64 _read = 0;
    bool _ended = false;
    std::shared_ptr<UnzipArchive> _closeAtEnd;
};

std::string utf8(const QString &text) {
    return text.toStdString();
}

QByteArray dump(const nlohmann::ordered_json &value) {
    return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QCoro::Task<std::shared_ptr<TransferDataWriter>> makeWriter(std::function<std::shared_ptr<ZipArchiveWriter>()> current,
                                                            std::shared_ptr<TransferRecord> record,
                                                            std::shared_ptr<TransferRecordTask> task) {
    std::shared_ptr<ZipArchiveWriter> archive = current ? current() : nullptr;
    if (!archive) co_return std::shared_ptr<TransferDataWriter>();
    const bool valid = co_await archive->isValid();
    if (!valid) co_return std::shared_ptr<TransferDataWriter>();
    std::optional<QString> part;
    if (task && !task->path().isEmpty()) part = task->path();
    const QString name = ZipArchivePackage::entryName(*record, part);
    co_return std::make_shared<ZipTransferDataWriter>(name, archive);
}

QCoro::Task<std::shared_ptr<TransferDataReader>> makeReader(std::function<std::optional<QString>()> archivePath,
                                                            std::shared_ptr<TransferRecord> record,
                                                            std::optional<QString> part) {
    const std::optional<QString> path = archivePath ? archivePath() : std::nullopt;
    if (!path || !record) co_return std::shared_ptr<TransferDataReader>();
    std::shared_ptr<UnzipArchive> archive = co_await UnzipArchive::open(*path);
    if (!archive) co_return std::shared_ptr<TransferDataReader>();
    const QString name = ZipArchivePackage::entryName(*record, part);
    std::shared_ptr<ZipTransferDataReader> reader;
    std::exception_ptr failure;
    try {
        reader = co_await ZipTransferDataReader::fromArchive(archive, name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!reader) {
        co_await closeArchive(archive);
        if (failure) std::rethrow_exception(failure);
        co_return std::shared_ptr<TransferDataReader>();
    }
    reader->setClosesArchive(true);
    std::shared_ptr<TransferDataReader> result = reader;
    co_return result;
}

} // namespace

// --- writers ---------------------------------------------------------------------

ZipTransferDataWriter::ZipTransferDataWriter(QString entryName, std::shared_ptr<ZipArchiveWriter> archive)
    : _entryName(std::move(entryName)), _archive(std::move(archive)) {}

ZipTransferDataWriter::~ZipTransferDataWriter() {
    if (auto sink = std::exchange(_sink, nullptr)) {
        if (!static_cast<EntrySink &>(*sink).isClosed()) detach(closeQuietly(sink), QStringLiteral("zip entry close"));
    }
}

std::shared_ptr<ByteSink> ZipTransferDataWriter::openWrite() {
    if (!_archive) throw std::logic_error("ZipTransferDataWriter without an archive");
    if (auto previous = std::exchange(_sink, nullptr)) {
        if (!static_cast<EntrySink &>(*previous).isClosed()) detach(closeQuietly(previous), QStringLiteral("zip entry close"));
    }
    _sink = std::make_shared<EntrySink>(_archive->openStream(_entryName));
    return _sink;
}

QCoro::Task<> ZipTransferDataWriter::discard() {
    if (auto sink = std::exchange(_sink, nullptr)) co_await closeQuietly(sink);
}

QCoro::Task<> ZipTransferDataWriter::write(QByteArray content) {
    std::shared_ptr<ByteSink> sink = openWrite();
    sink->add(std::move(content));
    co_await sink->flush();
    co_await sink->close();
}

TransferDataWriterGenerator ZipTransferDataWriter::generator(std::function<std::shared_ptr<ZipArchiveWriter>()> archive) {
    return [archive](std::shared_ptr<TransferRecord> record, std::shared_ptr<TransferRecordTask> task) {
        return makeWriter(archive, std::move(record), std::move(task));
    };
}

BackupRecordInfoDataWriter::BackupRecordInfoDataWriter(std::shared_ptr<ZipArchiveWriter> archive)
    : ZipTransferDataWriter(QString::fromLatin1(ZipArchivePackage::infoEntryName), std::move(archive)) {}

QByteArray BackupRecordInfoDataWriter::content(const BackupHistorySession &session) {
    return dump(session.toJson());
}

BackupAllRecordDataWriter::BackupAllRecordDataWriter(std::shared_ptr<ZipArchiveWriter> archive)
    : ZipTransferDataWriter(QString::fromLatin1(ZipArchivePackage::recordsEntryName), std::move(archive)) {}

QByteArray BackupAllRecordDataWriter::content(const QString &sessionId,
                                              const std::vector<nlohmann::ordered_json> &records) {
    nlohmann::ordered_json index = nlohmann::ordered_json::object();
    index["session_id"] = utf8(sessionId);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &record : records) list.push_back(record);
    index["records"] = std::move(list);
    return dump(index);
}

// --- the reader --------------------------------------------------------------------

ZipTransferDataReader::ZipTransferDataReader(QString entryName, std::shared_ptr<UnzipArchive> archive, QCborMap info)
    : _entryName(std::move(entryName)), _archive(std::move(archive)), _info(std::move(info)) {}

ZipTransferDataReader::~ZipTransferDataReader() {
    if (_closesArchive && !_streamOpened && _archive) detach(closeArchive(_archive), QStringLiteral("unzip close"));
}

QCoro::Task<std::shared_ptr<ZipTransferDataReader>> ZipTransferDataReader::fromArchive(
    std::shared_ptr<UnzipArchive> archive, QString name) {
    if (!archive) co_return std::shared_ptr<ZipTransferDataReader>();
    bool opened = false;
    bool failed = false;
    QCborMap info;
    try {
        co_await archive->openFile(name);
        opened = true;
        info = co_await archive->fileInfo();
        opened = false;
        co_await archive->closeFile();
    } catch (const UnzipError &) {
        failed = true;
    }
    if (failed) {
        if (opened) {
            try {
                co_await archive->closeFile();
            } catch (...) {
            }
        }
        co_return std::shared_ptr<ZipTransferDataReader>();
    }
    const QCborValue size = info.value(QStringLiteral("uncompressed"));
    if (!size.isInteger() || size.toInteger() < 0) {
        qInfo().noquote() << QStringLiteral("ZipTransferDataReader: the entry ") + name +
                                 QStringLiteral(" states no usable length");
        co_return std::shared_ptr<ZipTransferDataReader>();
    }
    co_return std::make_shared<ZipTransferDataReader>(name, archive, info);
}

QCoro::Task<std::shared_ptr<ByteStream>> ZipTransferDataReader::openRead(std::shared_ptr<TransferRecord>) {
    const qint64 length = _info.value(QStringLiteral("uncompressed")).toInteger();
    std::shared_ptr<UnzipArchive> closeAtEnd = _closesArchive && !_streamOpened ? _archive : nullptr;
    _streamOpened = true;
    std::shared_ptr<ByteStream> stream =
        std::make_shared<EntryStream>(_archive->openStream(_entryName), _entryName, length, closeAtEnd);
    co_return stream;
}

QCoro::Task<qint64> ZipTransferDataReader::dataLength() {
    co_return _info.value(QStringLiteral("uncompressed")).toInteger();
}

TransferDataReaderGenerator ZipTransferDataReader::generator(std::function<std::optional<QString>()> archivePath) {
    return [archivePath](std::shared_ptr<TransferRecord> record, std::optional<QString> part) {
        return makeReader(archivePath, std::move(record), std::move(part));
    };
}
