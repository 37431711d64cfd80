#include "app/transfer/download/download_task.h"

#include "app/common/async.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/download/download_failure.h"
#include "app/transfer/download/http_pull.h"

#include <QDebug>

#include <stdexcept>
#include <system_error>
#include <utility>

struct DownloadTask::State {
    DownloadUriProvider uri;
    Options options;
    std::shared_ptr<ByteSink> sink;         // _sink
    std::shared_ptr<HttpPull> request;      // _request (and the body it streams)
    bool started = false;
    bool cancelled = false;                 // reports nothing more
    bool ending = false;                    // the body has ended: the completion runs to its end
    bool reported = false;                  // completed or failed was called
    bool done = false;                      // _completer given
    SharedFuture<void> closing;             // the one _close under way
    std::exception_ptr closeFailure;
};

namespace {

/// How a sink's flush and close went: the first failure, or none.
struct CloseOutcome {
    std::exception_ptr failure;
};

using StatePtr = std::shared_ptr<DownloadTask::State>;

using download_failure::Failure;
using download_failure::describe;

/// _close: flushes and closes the sink once, then the task is done. Gives
/// the first failure of the flush or the close.
QCoro::Task<CloseOutcome> closeSink(StatePtr s) {
    if (s->done) co_return CloseOutcome{s->closeFailure};
    if (s->closing.isValid()) {
        SharedFuture<void> closing = s->closing;
        co_await closing;
        co_return CloseOutcome{s->closeFailure};
    }
    Promise<void> closed;
    s->closing = closed.future();
    std::exception_ptr failure;
    if (std::shared_ptr<ByteSink> sink = s->sink) {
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
    }
    s->closeFailure = failure;
    s->done = true;
    closed.setValue();
    co_return CloseOutcome{failure};
}

void report(const StatePtr &s, const DownloadTask::Callbacks &cb, const QString &name, std::optional<QString> code,
            const QString &message) {
    if (s->cancelled || s->reported) return;
    s->reported = true;
    if (cb.failed) cb.failed(name, code, message);
}

void reportCompleted(const StatePtr &s, const DownloadTask::Callbacks &cb) {
    if (s->reported) return;
    s->reported = true;
    if (cb.completed) cb.completed();
}

QCoro::Task<> fail(StatePtr s, DownloadTask::Callbacks cb, QString name, std::optional<QString> code, QString message) {
    s->request.reset();
    co_await closeSink(s);
    report(s, cb, name, std::move(code), message);
}

QCoro::Task<> run(StatePtr s, DownloadTask::Callbacks cb) {
    if (s->done || s->cancelled || s->started) co_return;
    s->started = true;
    // The provider is asked once; the task lets go of it here rather than
    // when the task goes (it may hold its owner, who may hold the task).
    DownloadUriProvider uri = std::exchange(s->uri, {});
    if (cb.started) cb.started();
    if (s->cancelled) co_return;

    // The sink.
    std::shared_ptr<ByteSink> sink;
    std::exception_ptr sinkFailure;
    try {
        sink = co_await cb.createSink();
    } catch (...) {
        sinkFailure = std::current_exception();
    }
    if (s->cancelled || s->done) {
        // Cancelled while the sink was being made: it is closed at once.
        if (sink) {
            try {
                co_await sink->close();
            } catch (...) {
            }
        }
        co_return;
    }
    if (sinkFailure) {
        const Failure f = describe(sinkFailure);
        co_await fail(s, cb, DownloadErrorName::openWrite, f.code, f.message);
        co_return;
    }
    if (!sink) {
        co_await fail(s, cb, DownloadErrorName::openWrite, std::nullopt, QStringLiteral("sink is null"));
        co_return;
    }
    s->sink = sink;

    // The address.
    QUrl url;
    std::exception_ptr uriFailure;
    try {
        if (!uri) throw std::runtime_error("no address provider");
        url = co_await uri();
    } catch (...) {
        uriFailure = std::current_exception();
    }
    if (s->cancelled || s->done) co_return;
    if (uriFailure || !url.isValid() || url.isRelative()) {
        const QString message = uriFailure ? describe(uriFailure).message
                                           : QStringLiteral("not an address: ") + url.toString();
        co_await fail(s, cb, DownloadErrorName::request, std::nullopt, message);
        co_return;
    }
    const QString address = url.toString();

    // The request and its head.
    HttpPull::Options pullOptions;
    pullOptions.followRedirects = s->options.followRedirects;
    pullOptions.inactivityTimeout = s->options.inactivityTimeout;
    pullOptions.tls = s->options.tls;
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
    if (s->cancelled || s->done) co_return;
    if (headFailureName) {
        co_await fail(s, cb, *headFailureName, std::nullopt, headFailureMessage);
        co_return;
    }
    const int status = request->status();
    if (status != 200) {
        qInfo().noquote() << QStringLiteral("Download Failed: ") + address;
        qInfo().noquote() << QStringLiteral("状态码：") + QString::number(status);
        co_await fail(s, cb, DownloadErrorName::resStatusCode, QString::number(status),
                      QStringLiteral("error uri: ") + address + QString::fromUtf8(request->reasonPhrase()));
        co_return;
    }

    // The body.
    const qint64 total = request->contentLength();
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
        if (s->cancelled || s->done) co_return;
        if (streamFailure) {
            co_await fail(s, cb, DownloadErrorName::stream, std::nullopt, *streamFailure);
            co_return;
        }
        if (!chunk) break;
        const qint64 length = chunk->size();
        sink->add(std::move(*chunk));
        if (cb.progress) cb.progress(length, total);
        if (s->cancelled || s->done) co_return;
        std::exception_ptr writeFailure;
        try {
            co_await sink->flush();
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (s->cancelled || s->done) co_return;
        if (writeFailure) {
            request->abort();
            const Failure f = describe(writeFailure);
            co_await fail(s, cb, DownloadErrorName::file, f.code, f.message);
            co_return;
        }
    }

    // The end of the body: from here on a cancel changes nothing.
    s->ending = true;
    s->request.reset();
    const std::exception_ptr closeFailure = (co_await closeSink(s)).failure;
    if (closeFailure) {
        const Failure f = describe(closeFailure);
        report(s, cb, DownloadErrorName::file, f.code, f.message);
        co_return;
    }
    reportCompleted(s, cb);
}

QCoro::Task<> cancelTask(StatePtr s) {
    if (!s->ending) s->cancelled = true;
    if (s->cancelled) s->uri = {}; // a task cancelled before it started never asks it
    if (std::shared_ptr<HttpPull> request = std::move(s->request)) request->abort();
    co_await closeSink(s);
}

QCoro::Task<QUrl> fixedUrl(QUrl url) {
    co_return url;
}

} // namespace

DownloadTask::DownloadTask(DownloadUriProvider uri, Options options) : _state(std::make_shared<State>()) {
    _state->uri = std::move(uri);
    _state->options = options;
}

DownloadTask::DownloadTask(QUrl uri, Options options)
    : DownloadTask(DownloadUriProvider([uri] { return fixedUrl(uri); }), options) {}

QCoro::Task<> DownloadTask::start(Callbacks callbacks) {
    return run(_state, std::move(callbacks));
}

QCoro::Task<> DownloadTask::cancel() {
    return cancelTask(_state);
}

bool DownloadTask::isDone() const {
    return _state->done;
}

Downloader::Downloader(qint64 maxConcurrentCount) : _runner(maxConcurrentCount) {}

DownloadTask Downloader::add(DownloadUriProvider uri, DownloadTask::Callbacks callbacks, DownloadTask::Options options) {
    DownloadTask task(std::move(uri), options);
    _runner.add([task, callbacks = std::move(callbacks)]() mutable { return task.start(std::move(callbacks)); });
    return task;
}
