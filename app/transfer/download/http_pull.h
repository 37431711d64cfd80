// One streamed HTTP GET, as the download tasks use it: its own client, the
// response head awaited, then the body pulled chunk by chunk. The client's
// read buffer is bounded, so a reader that does not ask holds the sender
// back (TCP back-pressure) instead of the body piling up in memory.
//
// A pull that receives nothing (no head, no body bytes) for its inactivity
// time-out fails as a stream failure; that is told apart from an abort by a
// flag of our own (the client reports both as "operation cancelled").
//
// Redirects are followed here, one reply of the client per hop, with the
// rules of the client's default policy (no https to http, at most
// kMaxRedirects hops; a redirect that is not followed is the answer). The
// client's own following reuses one reply for every hop, and its HTTP layer
// at times sends the redirecting request a second time on the same
// connection: the second redirect head then reaches that reply after the
// client has already cleared the first one's headers to follow it, so the
// final head's headers are merged onto a redirect's ("Content-Length: 0,
// 10", its Location kept). A reply of our own per hop, dropped as soon as
// its redirect head is read, never sees a later answer.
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
    /// Redirects (301, 302, 303, 305, 307, 308 with a Location) are followed
    /// with the same request headers; otherwise the 3xx is the answer.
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
    /// Redirects followed in a row before the last one is taken as the answer
    /// (the HTTP client's own default limit).
    static constexpr int kMaxRedirects = 50;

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
    /// The address that gave the answer (the last hop of the redirects).
    QUrl finalUrl() const { return _url; }
    /// Redirects followed to reach the answer.
    int redirects() const { return _redirects; }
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
    std::optional<QUrl> redirectToFollow() const;
    void start();
    void sendRequest();
    void dropReply();
    [[noreturn]] void throwEnd(bool beforeHead) const;

    QUrl _url; // the address of the hop under way
    Options _options;
    QNetworkAccessManager *_client = nullptr;
    QPointer<QNetworkReply> _reply;
    QTimer *_inactivity = nullptr;
    std::optional<Promise<void>> _wake;
    bool _aborted = false;
    bool _timedOut = false;
    bool _headRead = false;
    int _redirects = 0;
    int _status = 0;
    QByteArray _reason;
    qint64 _contentLength = -1;
};
