// Byte streams over local files for the file-backed data reader and writer.
// Disk work runs on Qt's worker pool, one job at a time per file, so the
// event loop never waits on the disk.
#pragma once

#include "app/utility/zip/byte_sink.h"
#include "app/utility/zip/byte_stream.h"

#include <QString>

#include <memory>
#include <stdexcept>

/// A local file could not be opened, read, written or closed.
class LocalFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes every chunk to a file, in order. Chunks waiting when a write
/// finishes go out together in the next one.
class FileByteSink : public ByteSink {
public:
    /// Opens the file (a native path) for writing from its start: an existing
    /// file is truncated, a missing one created. Throws LocalFileError.
    static std::shared_ptr<FileByteSink> open(const QString &nativePath);

    void add(QByteArray chunk) override;
    void addError(std::exception_ptr error) override;
    QCoro::Task<> flush() override;
    /// Writes what is waiting, closes the file and completes; after a
    /// failure it still closes the file, then fails with the failure.
    QCoro::Task<> close() override;
    QCoro::Task<> done() override;

    struct State;
    explicit FileByteSink(std::shared_ptr<State> state) : _state(std::move(state)) {}

private:
    std::shared_ptr<State> _state;
};

/// Reads a file whole, from its first byte to its end, in blocks of
/// blockSize, one block read ahead while the reader keeps asking. The file is
/// opened by the first next(); a failure to open or read is thrown in its
/// place and the stream then ends.
class FileByteStream : public ByteStream {
public:
    static constexpr qint64 blockSize = 1024 * 1024;

    explicit FileByteStream(QString nativePath);

    QCoro::Task<std::optional<QByteArray>> next() override;
    QCoro::Task<> cancel() override;

    struct State;

private:
    std::shared_ptr<State> _state;
};
