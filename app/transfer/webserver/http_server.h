// A small HTTP/1.1 server over QTcpServer, parsing with llhttp.
//
// What it does:
//   - strict request parsing; the request target is kept exactly as received;
//   - Content-Length and chunked request bodies, read whole before the
//     handler runs (up to a limit);
//   - keep-alive and pipelining: requests on one connection are answered one
//     after another, in order; bytes of the next request wait in the socket
//     while a response is being written;
//   - a response body streamed with back-pressure: `write` completes once the
//     socket's queue is below a high-water mark, so a slow reader holds the
//     writer back and nothing is held whole in memory;
//   - every response carries Content-Length or ends with the connection
//     ("Connection: close" is sent then); a client's "Connection: close" (or an
//     HTTP/1.0 request without keep-alive) closes after the response;
//   - limits with clear answers: a request line and headers over the limit get
//     431, a body over the limit 413, a malformed request 400, a request that
//     does not arrive in time 408; each then closes that connection only. An
//     idle keep-alive connection is closed, and a reader that stops draining a
//     response is dropped, after their time-outs;
//   - a client that has gone is noticed: the next write of its response fails
//     with HttpClientGone;
//   - `close` of the server is forced: it stops listening and drops every
//     connection, cutting off responses in progress.
//
// Everything runs on the thread of the server's event loop.
#pragma once

#include "app/common/async.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

/// The limits and time-outs of a server. Tests shorten them.
struct HttpLimits {
    /// Request line and headers together.
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    /// A request body, read whole before the handler runs.
    static constexpr qsizetype kMaxBodyBytes = 1024 * 1024;
    /// From the first byte of a request until its last: a client that sends
    /// slower than this (one byte a second, ...) gets 408 and is dropped.
    static constexpr std::chrono::milliseconds kRequestTimeout{10000};
    /// A keep-alive connection without a request is closed after this.
    static constexpr std::chrono::milliseconds kIdleTimeout{30000};
    /// A response whose bytes the client does not take for this long is
    /// dropped (the connection is aborted).
    static constexpr std::chrono::milliseconds kWriteStallTimeout{60000};
    /// `write` waits while more than this is queued on the socket.
    static constexpr qint64 kWriteHighWater = 4 * 1024 * 1024;
    /// What the socket reads ahead of the parser (back-pressure on uploads
    /// and on pipelined requests).
    static constexpr qint64 kSocketReadBuffer = 256 * 1024;
    /// Open connections of one server; one more is closed at once, without
    /// an answer (the ones already open go on).
    static constexpr int kMaxConnections = 512;

    qsizetype maxHeaderBytes = kMaxHeaderBytes;
    qsizetype maxBodyBytes = kMaxBodyBytes;
    std::chrono::milliseconds requestTimeout = kRequestTimeout;
    std::chrono::milliseconds idleTimeout = kIdleTimeout;
    std::chrono::milliseconds writeStallTimeout = kWriteStallTimeout;
    qint64 writeHighWater = kWriteHighWater;
    int maxConnections = kMaxConnections;
};

/// The client went away (closed, reset, timed out, or the server was closed)
/// before the response was written.
class HttpClientGone : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A response used against its own head: more body than its Content-Length,
/// or closed with fewer bytes than it announced (the connection is then
/// aborted, so the client sees a short body).
class HttpResponseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpConnection;
class HttpResponse;

/// One received request.
class HttpRequest {
public:
    using Header = QPair<QByteArray, QByteArray>;

    QByteArray method;
    /// The request target as received: not decoded, query and fragment kept.
    QByteArray target;
    int versionMajor = 1;
    int versionMinor = 1;
    /// In arrival order, names as sent.
    QList<Header> headers;
    QByteArray body;
    QHostAddress peerAddress;
    quint16 peerPort = 0;
    QHostAddress localAddress;
    quint16 localPort = 0;

    /// The first header of that name (case-insensitive), or none.
    std::optional<QByteArray> header(const QByteArray &name) const;

    /// The response to this request.
    std::shared_ptr<HttpResponse> response() const { return _response; }

private:
    friend class HttpConnection;
    std::shared_ptr<HttpResponse> _response;
};

/// The response to one request. The head (status line and headers) goes out
/// with the first `write`, or at `close` when nothing was written.
class HttpResponse : public std::enable_shared_from_this<HttpResponse> {
public:
    ~HttpResponse();

    void setStatus(int code);
    int status() const { return _status; }

    /// Sets a header, replacing one of the same name (case-insensitive).
    /// Content-Length, Transfer-Encoding and Connection are the server's own:
    /// use setContentLength / setCloseConnection.
    void setHeader(const QByteArray &name, const QByteArray &value);
    std::optional<QByteArray> header(const QByteArray &name) const;
    void clearHeaders();
    /// Announces the body's length; without it a written body ends with the
    /// connection, and an empty one is sent with Content-Length 0.
    void setContentLength(std::optional<qint64> length);
    std::optional<qint64> contentLength() const { return _contentLength; }
    /// Closes the connection after this response.
    void setCloseConnection(bool close);

    /// The head has gone out.
    bool isStarted() const { return _started; }
    bool isClosed() const { return _closed; }
    /// The client has gone (or its connection was dropped).
    bool isClientGone() const;
    /// Body bytes written so far.
    qint64 bytesWritten() const { return _written; }

    /// Writes one piece of the body; completes once the socket's queue is
    /// below the high-water mark. Fails with HttpClientGone when the client
    /// has gone and with HttpResponseError past the announced length.
    QCoro::Task<> write(QByteArray chunk);
    /// Completes once everything written has been handed to the system.
    QCoro::Task<> flush();
    /// Ends the response (sending the head if it has not gone yet). Fails
    /// with HttpResponseError when fewer bytes than announced were written
    /// (the connection is aborted) and with HttpClientGone when the client
    /// has gone. A second close does nothing.
    QCoro::Task<> close();

private:
    friend class HttpConnection;
    explicit HttpResponse(std::shared_ptr<HttpConnection> connection, bool headRequest, bool keepAlive);
    static QCoro::Task<> writeImpl(std::shared_ptr<HttpResponse> self, QByteArray chunk);
    static QCoro::Task<> flushImpl(std::shared_ptr<HttpResponse> self);
    static QCoro::Task<> closeImpl(std::shared_ptr<HttpResponse> self);
    void sendHead();

    std::shared_ptr<HttpConnection> _connection;
    int _status = 200;
    QList<HttpRequest::Header> _headers;
    std::optional<qint64> _contentLength;
    bool _headRequest = false;
    bool _keepAlive = true;
    bool _closeRequested = false;
    bool _closeDelimited = false;
    bool _started = false;
    bool _closed = false;
    qint64 _written = 0;
};

class QTcpServer;

/// A listening server: one port, any number of connections.
class HttpServer : public QObject {
    Q_OBJECT
public:
    /// Receives each complete request; the handler answers through
    /// `request->response()` and must close that response in the end.
    using Handler = std::function<void(std::shared_ptr<HttpRequest>)>;

    explicit HttpServer(HttpLimits limits = {}, QObject *parent = nullptr);
    ~HttpServer() override;

    void setHandler(Handler handler);
    const HttpLimits &limits() const { return _limits; }

    /// Binds and listens (port 0: the system chooses). False on failure,
    /// with errorString() telling why.
    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return _errorString; }
    bool isListening() const;
    QHostAddress address() const;
    quint16 port() const;

    /// Stops listening and drops every connection at once; emits closed()
    /// the first time.
    void close();

    /// Open connections (for tests and diagnostics).
    int connectionCount() const { return int(_connections.size()); }

signals:
    /// The server stopped listening (it was closed).
    void closed();

private:
    friend class HttpConnection;
    void acceptPending();
    void forget(const std::shared_ptr<HttpConnection> &connection);

    HttpLimits _limits;
    Handler _handler;
    QTcpServer *_tcp = nullptr;
    QString _errorString;
    std::set<std::shared_ptr<HttpConnection>> _connections;
    bool _closed = false;
};

/// The reason phrase of a status code ("OK", "Not Found", ...), empty when
/// unknown.
QByteArray httpReasonPhrase(int status);
