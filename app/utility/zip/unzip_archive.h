// An archive that the host's zip engine reads, known by the engine's
// handle. The host keeps one current entry per handle: opening an entry
// makes it current, every read goes on from where the last one ended, and
// closing the entry ends it. Entries of one archive are therefore read one
// at a time (never two streams of one archive at once).
#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class UnzipArchiveStream;

class UnzipArchive : public std::enable_shared_from_this<UnzipArchive> {
public:
    explicit UnzipArchive(qint64 handle) : _handle(handle) {}
    UnzipArchive(const UnzipArchive &) = delete;
    UnzipArchive &operator=(const UnzipArchive &) = delete;

    /// The archive at the path, or none when the host opens none (that is no
    /// error; a failing host call is).
    static QCoro::Task<std::shared_ptr<UnzipArchive>> open(QString path);

    /// None once closed.
    std::optional<qint64> handle() const { return _handle; }

    /// Makes the entry current. Fails with UnzipError; without a handle it
    /// does nothing.
    QCoro::Task<> openFile(QString name);
    /// Ends the current entry. Fails with UnzipError; without a handle it
    /// does nothing.
    QCoro::Task<> closeFile();
    /// The current entry's facts ("uncompressed" is its size). Fails with
    /// UnzipError, also without a handle.
    QCoro::Task<QCborMap> fileInfo();
    /// At most `count` bytes read on from the current entry (fewer at its
    /// end), or none when the host gives none; none without a handle.
    QCoro::Task<std::optional<QByteArray>> readFile(qint64 count);

    /// Forgets the handle and tells the host to close it, without waiting
    /// for (or reporting) its answer. A second close does nothing.
    QCoro::Task<> close();

    /// The blocks of one entry. Nothing is asked of the host until the
    /// first block is. The archive must be held by a shared_ptr (open makes
    /// it so); the stream keeps it alive.
    std::shared_ptr<UnzipArchiveStream> openStream(QString name);

private:
    std::optional<qint64> _handle;
};
