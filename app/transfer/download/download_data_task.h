// A resumable HTTP GET into a file. When the file already holds bytes, only
// the rest is asked for ("range: bytes=<length>-") and appended; a server that
// answers the whole resource instead (200) has it written from the start.
// Pausing is cancelling: the partial file stays, flushed and closed, and a new
// task for the same path resumes from its length. Nothing else records
// progress.
//
// The file is written through an output that the caller opens
// (DataOutputCallback, for example a NativeWriteFile); when that cannot be
// had, the task writes the file itself. Chunks go to the output one write at
// a time, and the body is not read further while a write is outstanding, so
// the network waits for the disk.
//
// Failures are (name, code, message) with the download failure names; the
// task throws nothing at its caller. `DownloadDataTask` is a handle: copies
// share one task.
#pragma once

#include "app/common/async.h"
#include "app/transfer/download/download_task.h"
#include "app/utility/native_write_file.h"
#include "app/utility/zip/byte_sink.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// A byte sink over one pending output: each chunk is written through the
/// output after the one before it (one write in flight); closing the sink
/// closes the output. The first failure (of the output, a write, or an error
/// added to the data) ends the sink and starts the output's close.
class _DataStreamConsumer : public ByteSink {
public:
    using Output = std::shared_ptr<DataOutputCallback>;

    explicit _DataStreamConsumer(SharedFuture<Output> output);
    explicit _DataStreamConsumer(Output output);
    ~_DataStreamConsumer() override;
    _DataStreamConsumer(const _DataStreamConsumer &) = delete;
    _DataStreamConsumer &operator=(const _DataStreamConsumer &) = delete;

    void add(QByteArray chunk) override;
    void addError(std::exception_ptr error) override;
    QCoro::Task<> flush() override;
    QCoro::Task<> close() override;
    QCoro::Task<> done() override;

    struct State;

private:
    std::shared_ptr<State> _state;
};

class DownloadDataTask {
public:
    enum class FileMode { write, append };

    using FilePathProvider = std::function<QCoro::Task<QString>()>;
    /// Opens the output for the file in the mode; none (or a failure) makes
    /// the task write the file itself.
    using OutputOpener = std::function<QCoro::Task<std::shared_ptr<DataOutputCallback>>(QString file, FileMode mode)>;

    using Options = DownloadTaskOptions;

    struct Callbacks {
        std::function<void()> started;
        FilePathProvider filePath;
        OutputOpener openOutput;
        /// (chunk length, total, speed in bytes per second of this chunk).
        std::function<void(qint64 length, qint64 total, double speed)> progress;
        /// The path of the finished file.
        std::function<void(const QString &file)> completed;
        DownloadFailedCallback failed;
    };

    explicit DownloadDataTask(DownloadUriProvider uri, Options options = {});
    explicit DownloadDataTask(QUrl uri, Options options = {});

    /// The address provider (the download manager finds its task by it).
    const DownloadUriProvider &uri() const;

    /// Runs the download once; completes when the body has ended, the task
    /// failed or it was cancelled. Never fails.
    QCoro::Task<> start(Callbacks callbacks);
    /// Ends the task; completes once the file is flushed and closed.
    QCoro::Task<> cancel();

    /// A byte sink for the file: over the output that `openOutput` gives,
    /// else the file's own (write: created or emptied; append: written at
    /// its end). Only the file's own opening can fail (std::system_error).
    /// `file` is the product's path text; the file's own sink opens its
    /// native form.
    static QCoro::Task<std::shared_ptr<ByteSink>> openFile(QString file, FileMode mode, OutputOpener openOutput);

    struct State;

private:
    std::shared_ptr<State> _state;
};
