#include "app/transfer/download/download_data_task.h"

#include "app/common/string_path_extension.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/download/download_failure.h"
#include "app/transfer/download/download_file_sink.h"
#include "app/transfer/download/http_pull.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <cerrno>
#include <deque>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// --- _DataStreamConsumer -----------------------------------------------------

struct _DataStreamConsumer::State {
    Output output;
    bool outputKnown = false;
    std::deque<QByteArray> queue;
    bool writing = false;
    bool closing = false;
    bool finished = false;
    std::exception_ptr failure;
    std::vector<Promise<void>> flushWaiters;
    Promise<void> end;
    SharedFuture<void> endFuture = end.future();
};

namespace {

/// How a sink's flush and close went: the first failure, or none.
struct CloseOutcome {
    std::exception_ptr failure;
};

using ConsumerState = _DataStreamConsumer::State;
using ConsumerPtr = std::shared_ptr<ConsumerState>;

void releaseFlushWaiters(const ConsumerPtr &s) {
    auto waiters = std::move(s->flushWaiters);
    s->flushWaiters.clear();
    for (Promise<void> &w : waiters) {
        if (s->failure) {
            w.setException(s->failure);
        } else {
            w.setValue();
        }
    }
}

void failConsumer(const ConsumerPtr &s, std::exception_ptr error, bool closeOutput) {
    if (s->finished) return;
    s->finished = true;
    s->failure = error;
    s->queue.clear();
    if (closeOutput && s->output) detach(s->output->close(), QStringLiteral("download output close"));
    s->end.setException(error);
    releaseFlushWaiters(s);
}

void pumpConsumer(const ConsumerPtr &s);

QCoro::Task<> writeNext(ConsumerPtr s) {
    s->writing = true;
    while (!s->queue.empty() && !s->finished) {
        QByteArray chunk = std::move(s->queue.front());
        s->queue.pop_front();
        std::exception_ptr failure;
        try {
            co_await s->output->write(std::move(chunk));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            s->writing = false;
            failConsumer(s, failure, true);
            co_return;
        }
    }
    s->writing = false;
    pumpConsumer(s);
}

QCoro::Task<> closeOutput(ConsumerPtr s) {
    s->writing = true;
    std::exception_ptr failure;
    try {
        co_await s->output->close();
    } catch (...) {
        failure = std::current_exception();
    }
    s->writing = false;
    if (failure) {
        failConsumer(s, failure, false);
        co_return;
    }
    s->finished = true;
    s->end.setValue();
    releaseFlushWaiters(s);
}

void pumpConsumer(const ConsumerPtr &s) {
    if (s->writing || s->finished || !s->outputKnown) return;
    if (!s->queue.empty()) {
        writeNext(s);
        return;
    }
    releaseFlushWaiters(s);
    if (s->closing) closeOutput(s);
}

QCoro::Task<> waitForOutput(ConsumerPtr s, SharedFuture<_DataStreamConsumer::Output> output) {
    std::exception_ptr failure;
    try {
        s->output = co_await output;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failConsumer(s, failure, false);
        co_return;
    }
    if (!s->output) {
        failConsumer(s, std::make_exception_ptr(std::runtime_error("no output to write to")), false);
        co_return;
    }
    s->outputKnown = true;
    pumpConsumer(s);
}

QCoro::Task<> flushConsumer(ConsumerPtr s) {
    if (!s->finished && !(s->outputKnown && !s->writing && s->queue.empty())) {
        Promise<void> waiter;
        SharedFuture<void> flushed = waiter.future();
        s->flushWaiters.push_back(std::move(waiter));
        co_await flushed;
        co_return;
    }
    if (s->failure) std::rethrow_exception(s->failure);
}

QCoro::Task<> awaitEnd(SharedFuture<void> end) {
    co_await end;
}

} // namespace

_DataStreamConsumer::_DataStreamConsumer(SharedFuture<Output> output) : _state(std::make_shared<State>()) {
    waitForOutput(_state, std::move(output));
}

_DataStreamConsumer::_DataStreamConsumer(Output output) : _state(std::make_shared<State>()) {
    _state->output = std::move(output);
    _state->outputKnown = _state->output != nullptr;
    if (!_state->outputKnown) {
        failConsumer(_state, std::make_exception_ptr(std::runtime_error("no output to write to")), false);
    }
}

_DataStreamConsumer::~_DataStreamConsumer() {
    // Dropped unclosed: the output is closed all the same.
    if (!_state->closing && !_state->finished) {
        failConsumer(_state, std::make_exception_ptr(std::logic_error("the download sink was dropped unclosed")), true);
    }
}

void _DataStreamConsumer::add(QByteArray chunk) {
    if (_state->closing) throw std::logic_error("_DataStreamConsumer::add after close");
    if (_state->finished) return;
    _state->queue.push_back(std::move(chunk));
    pumpConsumer(_state);
}

void _DataStreamConsumer::addError(std::exception_ptr error) {
    if (_state->closing) throw std::logic_error("_DataStreamConsumer::addError after close");
    if (!error) return;
    failConsumer(_state, error, true);
}

QCoro::Task<> _DataStreamConsumer::flush() {
    return flushConsumer(_state);
}

QCoro::Task<> _DataStreamConsumer::close() {
    if (!_state->closing) {
        _state->closing = true;
        pumpConsumer(_state);
    }
    return awaitEnd(_state->endFuture);
}

QCoro::Task<> _DataStreamConsumer::done() {
    return awaitEnd(_state->endFuture);
}

// --- DownloadDataTask --------------------------------------------------------

struct DownloadDataTask::State {
    DownloadUriProvider uri;
    Options options;
    std::shared_ptr<ByteSink> sink;    // _sink
    qint64 lastChunkTime = 0;          // _lastChunkTime
    std::shared_ptr<HttpPull> request; // _request
    bool cancelled = false;            // _cancelled
    bool ending = false;               // the body ended: the completion runs to its end
    bool started = false;
    bool reported = false;
};

namespace {

using DataStatePtr = std::shared_ptr<DownloadDataTask::State>;

using download_failure::Failure;
using download_failure::describe;

/// Flushes and closes a sink, giving the first failure.
QCoro::Task<CloseOutcome> flushAndClose(std::shared_ptr<ByteSink> sink) {
    std::exception_ptr failure;
    if (!sink) co_return CloseOutcome{failure};
    try {
        co_await sink->flush();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await sink->close();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    co_return CloseOutcome{failure};
}

/// Closes a sink without waiting; its outcome is not looked at.
void closeLater(std::shared_ptr<ByteSink> sink) {
    if (!sink) return;
    auto job = [](std::shared_ptr<ByteSink> s) -> QCoro::Task<> {
        try {
            co_await s->close();
        } catch (...) {
        }
    };
    job(std::move(sink));
}

/// The file's length: none when it does not exist.
std::optional<qint64> fileLength(const QString &nativePath) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(nativePath);
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "cannot look at " + name.toStdString());
    }
    return qint64(info.st_size);
}

void report(const DataStatePtr &s, const DownloadDataTask::Callbacks &cb, const QString &name,
            std::optional<QString> code, const QString &message) {
    if (s->cancelled || s->reported) return;
    s->reported = true;
    if (cb.failed) cb.failed(name, code, message);
}

QCoro::Task<> runData(DataStatePtr s, DownloadDataTask::Callbacks cb) {
    if (s->started || s->cancelled) co_return;
    s->started = true;
    if (cb.started) cb.started();
    if (s->cancelled) co_return;

    // The file and the resume offset.
    QString file;
    std::exception_ptr pathFailure;
    try {
        file = co_await cb.filePath();
    } catch (...) {
        pathFailure = std::current_exception();
    }
    if (s->cancelled) co_return;
    if (pathFailure) {
        const Failure f = describe(pathFailure);
        report(s, cb, DownloadErrorName::openWrite, f.code, f.message);
        co_return;
    }
    const QString nativeFile = StringPathExtension::nativePath(file);
    qint64 offset = 0;
    std::shared_ptr<ByteSink> sink;
    std::exception_ptr openFailure;
    try {
        offset = fileLength(nativeFile).value_or(0);
        auto opening = DownloadDataTask::openFile(
            file, offset > 0 ? DownloadDataTask::FileMode::append : DownloadDataTask::FileMode::write, cb.openOutput);
        sink = co_await opening;
    } catch (...) {
        openFailure = std::current_exception();
    }
    if (s->cancelled) {
        closeLater(sink); // opened after the cancel: closed at once
        co_return;
    }
    if (openFailure) {
        const Failure f = describe(openFailure);
        report(s, cb, DownloadErrorName::openWrite, f.code, f.message);
        co_return;
    }
    s->sink = sink;

    // The address.
    QUrl url;
    std::exception_ptr uriFailure;
    try {
        url = co_await s->uri();
    } catch (...) {
        uriFailure = std::current_exception();
    }
    if (s->cancelled) co_return;
    if (uriFailure || !url.isValid() || url.isRelative()) {
        const QString message = uriFailure ? describe(uriFailure).message
                                           : QStringLiteral("not an address: ") + url.toString();
        s->sink.reset();
        closeLater(sink);
        report(s, cb, DownloadErrorName::request, std::nullopt, message);
        co_return;
    }
    const QString address = url.toString();

    // The request and its head.
    HttpPull::Options pullOptions;
    pullOptions.followRedirects = s->options.followRedirects;
    pullOptions.inactivityTimeout = s->options.inactivityTimeout;
    if (offset > 0) pullOptions.headers.append({"range", "bytes=" + QByteArray::number(offset) + "-"});
    auto request = std::make_shared<HttpPull>(url, pullOptions);
    s->request = request;
    std::optional<QString> headFailureName;
    QString headFailureMessage;
    try {
        co_await request->head();
    } catch (const HttpPullAborted &) {
        co_return;
    } catch (const HttpPullStreamError &e) {
        headFailureName = DownloadErrorName::stream;
        headFailureMessage = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        headFailureName = DownloadErrorName::request;
        headFailureMessage = QString::fromUtf8(e.what());
    }
    if (s->cancelled) co_return;
    if (headFailureName) {
        s->request.reset();
        s->sink.reset();
        closeLater(sink);
        report(s, cb, *headFailureName, std::nullopt, headFailureMessage);
        co_return;
    }
    const int status = request->status();
    if (!(status == 200 || (status == 206 && offset > 0))) {
        qInfo().noquote() << QStringLiteral("Download Failed: ") + address;
        qInfo().noquote() << QStringLiteral("状态码：") + QString::number(status);
        s->request.reset();
        s->sink.reset();
        closeLater(sink);
        report(s, cb, DownloadErrorName::resStatusCode, QString::number(status),
               QStringLiteral("error uri: ") + address + QString::fromUtf8(request->reasonPhrase()));
        co_return;
    }
    const qint64 length = request->contentLength();
    qint64 total = length;
    if (status == 206) {
        total = length >= 0 ? offset + length : -1;
    } else if (offset > 0) {
        // The whole resource came back: written anew from the file's start.
        s->sink.reset();
        std::exception_ptr reopenFailure = (co_await flushAndClose(sink)).failure;
        if (s->cancelled) co_return;
        sink.reset();
        if (!reopenFailure) {
            try {
                if (::truncate(QFile::encodeName(nativeFile).constData(), 0) != 0) {
                    throw std::system_error(errno, std::generic_category(), "cannot empty the file");
                }
                auto reopening = DownloadDataTask::openFile(file, DownloadDataTask::FileMode::write, cb.openOutput);
                sink = co_await reopening;
            } catch (...) {
                reopenFailure = std::current_exception();
            }
        }
        if (s->cancelled) {
            closeLater(sink);
            co_return;
        }
        if (reopenFailure) {
            request->abort();
            s->request.reset();
            const Failure f = describe(reopenFailure);
            report(s, cb, DownloadErrorName::openWrite, f.code, f.message);
            co_return;
        }
        s->sink = sink;
    }

    // The body.
    s->lastChunkTime = QDateTime::currentMSecsSinceEpoch();
    for (;;) {
        std::optional<QByteArray> chunk;
        std::optional<QString> streamFailure;
        try {
            chunk = co_await request->next();
        } catch (const HttpPullAborted &) {
            co_return;
        } catch (const std::exception &e) {
            streamFailure = QString::fromUtf8(e.what());
        }
        if (s->cancelled) co_return;
        if (streamFailure) {
            s->request.reset();
            s->sink.reset();
            co_await flushAndClose(sink);
            report(s, cb, DownloadErrorName::stream, std::nullopt, *streamFailure);
            co_return;
        }
        if (!chunk) break;
        const qint64 chunkLength = chunk->size();
        sink->add(std::move(*chunk));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 elapsed = s->lastChunkTime > 0 && s->lastChunkTime < now ? now - s->lastChunkTime : 0;
        s->lastChunkTime = now;
        const double speed = elapsed >= 1 ? double(chunkLength) / double(elapsed) * 1000.0 : 0.0;
        if (cb.progress) cb.progress(chunkLength, total, speed);
        if (s->cancelled) co_return;
        // One write in flight: the body waits for the disk.
        std::exception_ptr writeFailure;
        try {
            co_await sink->flush();
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (s->cancelled) co_return;
        if (writeFailure) {
            // The file cannot take more: stop now rather than at the end.
            request->abort();
            s->request.reset();
            s->sink.reset();
            co_await flushAndClose(sink);
            const Failure f = describe(writeFailure);
            report(s, cb, DownloadErrorName::file, f.code, f.message);
            co_return;
        }
    }

    // The end of the body: from here a cancel changes nothing.
    s->ending = true;
    s->request.reset();
    s->sink.reset();
    const std::exception_ptr closeFailure = (co_await flushAndClose(sink)).failure;
    if (closeFailure) {
        const Failure f = describe(closeFailure);
        report(s, cb, DownloadErrorName::file, f.code, f.message);
        co_return;
    }
    if (!s->reported) {
        s->reported = true;
        if (cb.completed) cb.completed(file);
    }
}

QCoro::Task<> cancelData(DataStatePtr s) {
    if (s->ending) co_return;
    s->cancelled = true;
    if (std::shared_ptr<HttpPull> request = std::move(s->request)) request->abort();
    if (std::shared_ptr<ByteSink> sink = std::move(s->sink)) co_await flushAndClose(sink);
}

QCoro::Task<QUrl> fixedUrl(QUrl url) {
    co_return url;
}

QCoro::Task<std::shared_ptr<ByteSink>> openFileImpl(QString file, DownloadDataTask::FileMode mode,
                                                     DownloadDataTask::OutputOpener openOutput) {
    std::shared_ptr<DataOutputCallback> output;
    if (openOutput) {
        try {
            output = co_await openOutput(file, mode);
        } catch (const std::exception &e) {
            qInfo().noquote() << QStringLiteral("DownloadDataTask openFile: the output did not open (") +
                                     QString::fromUtf8(e.what()) + QStringLiteral("), writing the file directly");
            output.reset();
        } catch (...) {
            output.reset();
        }
    }
    if (output) co_return std::shared_ptr<ByteSink>(std::make_shared<_DataStreamConsumer>(std::move(output)));
    const auto fileMode =
        mode == DownloadDataTask::FileMode::append ? DownloadFileSink::Mode::append : DownloadFileSink::Mode::write;
    co_return std::shared_ptr<ByteSink>(DownloadFileSink::open(StringPathExtension::nativePath(file), fileMode));
}

} // namespace

DownloadDataTask::DownloadDataTask(DownloadUriProvider uri, Options options) : _state(std::make_shared<State>()) {
    _state->uri = std::move(uri);
    _state->options = options;
}

DownloadDataTask::DownloadDataTask(QUrl uri, Options options)
    : DownloadDataTask(DownloadUriProvider([uri] { return fixedUrl(uri); }), options) {}

const DownloadUriProvider &DownloadDataTask::uri() const {
    return _state->uri;
}

QCoro::Task<> DownloadDataTask::start(Callbacks callbacks) {
    return runData(_state, std::move(callbacks));
}

QCoro::Task<> DownloadDataTask::cancel() {
    return cancelData(_state);
}

QCoro::Task<std::shared_ptr<ByteSink>> DownloadDataTask::openFile(QString file, FileMode mode, OutputOpener openOutput) {
    return openFileImpl(std::move(file), mode, std::move(openOutput));
}
