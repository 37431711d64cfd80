// One plain HTTP GET streamed into a byte sink that the caller makes, and a
// queue of them with a limit on how many run at once.
//
// A task reports through its callbacks: `started`, then `createSink`, then
// `progress` per chunk (after the chunk went into the sink), then exactly one
// of `completed` and `failed` — or neither when it was cancelled. The sink is
// flushed and closed before either. Failures are (name, code, message) with
// the download failure names (DownloadErrorName): the task itself throws
// nothing at its caller.
//
// Back-pressure: the next chunk is read only once the sink has taken the
// previous one (flush), and the client reads at most its buffer ahead, so a
// slow sink slows the sender instead of filling memory.
//
// `DownloadTask` is a handle: copies share one task.
#pragma once

#include "app/common/task_runner.h"
#include "app/utility/zip/byte_sink.h"

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// Where a download goes; gives the address at once or later.
using DownloadUriProvider = std::function<QCoro::Task<QUrl>()>;

/// The failure callback of the download tasks: (name, code, message).
using DownloadFailedCallback =
    std::function<void(const QString &name, const std::optional<QString> &code, const QString &message)>;

/// A pull that receives nothing for this long fails with
/// "error-downloadStream" rather than holding its lane for ever.
inline constexpr std::chrono::milliseconds kDownloadInactivityTimeout{60000};

struct DownloadTaskOptions {
    /// Follow redirects (the client's default). Off: a 3xx is refused like
    /// any other status that is not 200.
    bool followRedirects = true;
    /// Zero: no time-out.
    std::chrono::milliseconds inactivityTimeout = kDownloadInactivityTimeout;
    /// The TLS settings of an https address (the client's defaults when none).
    std::optional<QSslConfiguration> tls;
};

class DownloadTask {
public:
    static constexpr std::chrono::milliseconds kInactivityTimeout = kDownloadInactivityTimeout;

    using Options = DownloadTaskOptions;

    struct Callbacks {
        std::function<void()> started;
        /// Gives the sink, or none; a std::system_error is a file-system
        /// failure (its error number becomes the code).
        std::function<QCoro::Task<std::shared_ptr<ByteSink>>()> createSink;
        /// (chunk length, total); total is -1 when the response gives none.
        std::function<void(qint64 length, qint64 total)> progress;
        std::function<void()> completed;
        DownloadFailedCallback failed;
    };

    explicit DownloadTask(DownloadUriProvider uri, Options options = {});
    /// A task over a fixed address.
    explicit DownloadTask(QUrl uri, Options options = {});

    /// Runs the task once; completes when it has ended (completed, failed,
    /// cancelled, or found already done). Never fails.
    QCoro::Task<> start(Callbacks callbacks);
    /// Ends the task at any stage; completes once the sink is flushed and
    /// closed. Nothing is reported after a cancel, except a completion whose
    /// body had already ended.
    QCoro::Task<> cancel();

    /// The task is done: completed, failed or cancelled.
    bool isDone() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

/// Download tasks queued on a TaskRunner: at most `maxConcurrentCount` at
/// once, started in the order they were added.
class Downloader {
public:
    explicit Downloader(qint64 maxConcurrentCount);

    /// Queues a task and returns it at once, before it has started; its
    /// `cancel` works while it waits and while it runs.
    DownloadTask add(DownloadUriProvider uri, DownloadTask::Callbacks callbacks, DownloadTask::Options options = {});

    qint64 runningCount() const { return _runner.runningCount(); }
    qsizetype queuedCount() const { return _runner.queuedCount(); }

private:
    TaskRunner _runner;
};
