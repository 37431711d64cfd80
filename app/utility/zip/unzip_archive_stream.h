// The blocks of one stored entry, read from the host's zip engine 65536
// bytes at a time. While the reader keeps asking, the next block is asked of
// the host before the current one is handed over, so the host's read
// overlaps the reader's work; a reader that stops asking holds the stream
// after the block in flight. An entry whose length is a multiple of 65536
// (the empty entry included) ends with one empty block.
//
// Failures to open, read or close the entry are thrown by next() in their
// place (UnzipError); the stream then ends. The entry is closed at the end,
// on a failed read and on cancel. A stream dropped before its end is
// cancelled, so the host's entry is closed all the same.
#pragma once

#include "app/utility/zip/byte_stream.h"

#include <QString>

#include <memory>

class UnzipArchive;

class UnzipArchiveStream : public ByteStream {
public:
    static constexpr qint64 blockSize = 65536;

    UnzipArchiveStream(QString name, std::shared_ptr<UnzipArchive> archive);
    ~UnzipArchiveStream() override;
    UnzipArchiveStream(const UnzipArchiveStream &) = delete;
    UnzipArchiveStream &operator=(const UnzipArchiveStream &) = delete;

    const QString &name() const;
    /// Bytes read from the entry so far.
    qint64 position() const;

    /// The first call opens the entry.
    QCoro::Task<std::optional<QByteArray>> next() override;
    /// Delivers nothing more and closes the entry (after a read in flight
    /// has returned); completes once the entry is closed.
    QCoro::Task<> cancel() override;

    struct State;

private:
    std::shared_ptr<State> _state;
};
