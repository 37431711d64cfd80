// One streamed HTTP GET, as the download tasks use it: its own client, the
// response head awaited, then the body pulled chunk by chunk. The client's
// read buffer is bounded, so a reader that does not ask holds the sender
// back (TCP back-pressure) instead of the body piling up in memory.
//
// A pull that receives nothing (no head, no body bytes) for its inactivity
// time-out fails as a stream failure; that is told apart from an abort by a
// flag of our own (the client reports both as "operation cancelled").
#pragma once

#include "app/common/async.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

/// The request could not be made or answered (no response head).
class HttpPullRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The response body failed (cut short, reset, or nothing arrived in time).
class HttpPullStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The pull was aborted by its owner.
class HttpPullAborted : public std::runtime_error {
public:
    HttpPullAborted() : std::runtime_error("the download was cancelled") {}
};

struct HttpPullOptions {
    bool followRedirects = true;
    /// Zero: no time-out.
    std::chrono::milliseconds inactivityTimeout{0};
    /// Headers of the request, beside "Accept-Encoding: identity", which every
    /// pull sends (the body must be the stored bytes).
    QList<QPair<QByteArray, QByteArray>> headers;
    /// The TLS settings of an https request (the client's defaults when none).
    std::optional<QSslConfiguration> tls;
};

class HttpPull : public std::enable_shared_from_this<HttpPull> {
public:
    /// What the client reads ahead of the reader.
    static constexpr qint64 kReadBufferSize = 1024 * 1024;

    using Options = HttpPullOptions;

    HttpPull(QUrl url, Options options);
    ~HttpPull();
    HttpPull(const HttpPull &) = delete;
    HttpPull &operator=(const HttpPull &) = delete;

    /// Sends the request and waits for the response head. Fails with
    /// HttpPullRequestError when no head comes (refused, reset, protocol
    /// error), HttpPullStreamError on the inactivity time-out and
    /// HttpPullAborted after abort().
    QCoro::Task<> head();
    int status() const { return _status; }
    QByteArray reasonPhrase() const { return _reason; }
    /// The response's content length, -1 when it gives none.
    qint64 contentLength() const { return _contentLength; }

    /// The next piece of the body, none at its end. Fails with
    /// HttpPullStreamError when the body fails and HttpPullAborted after
    /// abort(). One call at a time, after head().
    QCoro::Task<std::optional<QByteArray>> next();

    /// Stops the pull at once; a waiting head() or next() fails with
    /// HttpPullAborted.
    void abort();

private:
    static QCoro::Task<> headImpl(std::shared_ptr<HttpPull> self);
    static QCoro::Task<std::optional<QByteArray>> nextImpl(std::shared_ptr<HttpPull> self);
    QCoro::Task<> waitForActivity();
    void wake();
    void readHead();
    bool headKnown() const;
    void start();
    [[noreturn]] void throwEnd(bool beforeHead) const;

    QUrl _url;
    Options _options;
    QNetworkAccessManager *_client = nullptr;
    QPointer<QNetworkReply> _reply;
    QTimer *_inactivity = nullptr;
    std::optional<Promise<void>> _wake;
    bool _aborted = false;
    bool _timedOut = false;
    bool _headRead = false;
    bool _redirectPending = false; // a redirect is being followed
    int _status = 0;
    QByteArray _reason;
    qint64 _contentLength = -1;
};
