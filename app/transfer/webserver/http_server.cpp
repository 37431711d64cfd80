#include "app/transfer/webserver/http_server.h"

#include <llhttp.h>

#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <vector>

namespace {

/// How long a connection that is being closed by the server keeps reading
/// (and dropping) what the client still sends, so that the client reads the
/// last answer instead of a reset.
constexpr std::chrono::milliseconds kLingerTimeout{2000};

bool sameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool reservedHeader(const QByteArray &name) {
    return sameName(name, "Content-Length") || sameName(name, "Transfer-Encoding") || sameName(name, "Connection");
}

QByteArray cannedResponse(int status) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace

QByteArray httpReasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return {};
    }
}

std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const {
    for (const Header &h : headers) {
        if (sameName(h.first, name)) return h.second;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// One accepted connection: parses requests one at a time and hands each to the
// server's handler; the next request is parsed once the response is closed.

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(HttpServer *server, QTcpSocket *socket);
    ~HttpConnection();

    void start();
    /// Drops the connection at once (responses in progress are cut off).
    /// With `flushFirst`, what is queued is handed to the system first (as
    /// far as it takes it without waiting), so the client sees the short body.
    void teardown(const QString &reason, bool flushFirst = false);
    bool isGone() const { return _gone; }
    const QString &goneReason() const { return _goneReason; }
    QTcpSocket *socket() const { return _socket; }
    const HttpLimits &limits() const { return _limits; }

    /// Completes once no more than `limit` bytes wait on the socket; fails
    /// with HttpClientGone when the connection has gone.
    static QCoro::Task<> waitDrained(std::shared_ptr<HttpConnection> self, qint64 limit);
    /// The response to the current request is closed.
    void responseDone(bool keepAlive);

private:
    static int onMessageBegin(llhttp_t *p);
    static int onMethod(llhttp_t *p, const char *at, size_t n);
    static int onUrl(llhttp_t *p, const char *at, size_t n);
    static int onHeaderField(llhttp_t *p, const char *at, size_t n);
    static int onHeaderValue(llhttp_t *p, const char *at, size_t n);
    static int onHeadersComplete(llhttp_t *p);
    static int onBody(llhttp_t *p, const char *at, size_t n);
    static int onMessageComplete(llhttp_t *p);
    static HttpConnection *self(llhttp_t *p) { return static_cast<HttpConnection *>(p->data); }

    bool countHead(size_t n);
    void scheduleProcess();
    void process();
    void dispatch();
    void refuse(int status);
    void beginClose();
    void maybeShutdownWrite();
    void onBytesWritten();
    void releaseDrainWaiters();

    QPointer<HttpServer> _server;
    QTcpSocket *_socket;
    HttpLimits _limits;
    llhttp_t _parser{};
    llhttp_settings_t _settings{};
    QByteArray _pending;

    // The request being parsed.
    QByteArray _method;
    QByteArray _target;
    QList<HttpRequest::Header> _headers;
    bool _lastWasValue = false;
    qsizetype _headBytes = 0;
    QByteArray _body;
    int _limitStatus = 0;
    bool _messageDone = false;
    bool _keepAlive = true;
    bool _upgrade = false;

    bool _busy = false;       // a response is under way
    bool _closing = false;    // closing after the last answer
    bool _writeShut = false;  // our side is shut down, dropping what comes in
    bool _gone = false;
    QString _goneReason;
    QTimer *_requestTimer;
    QTimer *_idleTimer;
    QTimer *_stallTimer;
    QTimer *_lingerTimer;
    std::vector<Promise<void>> _drainWaiters;
};

HttpConnection::HttpConnection(HttpServer *server, QTcpSocket *socket)
    : _server(server), _socket(socket), _limits(server->limits()), _requestTimer(new QTimer), _idleTimer(new QTimer),
      _stallTimer(new QTimer), _lingerTimer(new QTimer) {
    _socket->setParent(nullptr);
    for (QTimer *t : {_requestTimer, _idleTimer, _stallTimer, _lingerTimer}) t->setSingleShot(true);
    _requestTimer->setInterval(_limits.requestTimeout);
    _idleTimer->setInterval(_limits.idleTimeout);
    _stallTimer->setInterval(_limits.writeStallTimeout);
    _lingerTimer->setInterval(kLingerTimeout);

    llhttp_settings_init(&_settings);
    _settings.on_message_begin = &HttpConnection::onMessageBegin;
    _settings.on_method = &HttpConnection::onMethod;
    _settings.on_url = &HttpConnection::onUrl;
    _settings.on_header_field = &HttpConnection::onHeaderField;
    _settings.on_header_value = &HttpConnection::onHeaderValue;
    _settings.on_headers_complete = &HttpConnection::onHeadersComplete;
    _settings.on_body = &HttpConnection::onBody;
    _settings.on_message_complete = &HttpConnection::onMessageComplete;
    llhttp_init(&_parser, HTTP_REQUEST, &_settings);
    _parser.data = this;
}

HttpConnection::~HttpConnection() {
    _gone = true;
    releaseDrainWaiters();
    for (QTimer *t : {_requestTimer, _idleTimer, _stallTimer, _lingerTimer}) {
        t->stop();
        t->disconnect();
        t->deleteLater();
    }
    if (_socket) {
        _socket->disconnect();
        _socket->abort();
        _socket->deleteLater();
    }
}

void HttpConnection::start() {
    std::weak_ptr<HttpConnection> weak = weak_from_this();
    _socket->setReadBufferSize(HttpLimits::kSocketReadBuffer);
    _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(_socket, &QTcpSocket::readyRead, _socket, [weak] {
        if (auto c = weak.lock()) {
            if (c->_writeShut) {
                c->_socket->readAll(); // closing: what still comes is dropped
                return;
            }
            c->process();
        }
    });
    QObject::connect(_socket, &QTcpSocket::bytesWritten, _socket, [weak] {
        if (auto c = weak.lock()) c->onBytesWritten();
    });
    QObject::connect(_socket, &QTcpSocket::disconnected, _socket, [weak] {
        if (auto c = weak.lock()) c->teardown(QStringLiteral("the client closed the connection"));
    });
    QObject::connect(_socket, &QTcpSocket::errorOccurred, _socket, [weak](QAbstractSocket::SocketError) {
        if (auto c = weak.lock()) c->teardown(QStringLiteral("connection error: ") + c->_socket->errorString());
    });
    QObject::connect(_requestTimer, &QTimer::timeout, [weak] {
        if (auto c = weak.lock()) {
            if (!c->_busy && !c->_closing) c->refuse(408);
        }
    });
    QObject::connect(_idleTimer, &QTimer::timeout, [weak] {
        if (auto c = weak.lock()) {
            if (!c->_busy && !c->_closing) c->beginClose();
        }
    });
    QObject::connect(_stallTimer, &QTimer::timeout, [weak] {
        if (auto c = weak.lock()) c->teardown(QStringLiteral("the client stopped reading the response"));
    });
    QObject::connect(_lingerTimer, &QTimer::timeout, [weak] {
        if (auto c = weak.lock()) c->teardown(QStringLiteral("closed"));
    });
    _idleTimer->start();
    if (_socket->bytesAvailable() > 0) scheduleProcess();
}

void HttpConnection::teardown(const QString &reason, bool flushFirst) {
    if (_gone) return;
    _gone = true;
    _goneReason = reason;
    for (QTimer *t : {_requestTimer, _idleTimer, _stallTimer, _lingerTimer}) t->stop();
    releaseDrainWaiters();
    if (_socket) {
        _socket->disconnect();
        if (flushFirst) _socket->flush();
        _socket->abort();
        _socket->deleteLater();
        _socket = nullptr;
    }
    if (_server) _server->forget(shared_from_this());
}

void HttpConnection::releaseDrainWaiters() {
    auto waiters = std::move(_drainWaiters);
    _drainWaiters.clear();
    for (Promise<void> &w : waiters) w.setValue();
}

void HttpConnection::onBytesWritten() {
    if (!_drainWaiters.empty()) {
        _stallTimer->start(); // progress: the stall clock starts again
        releaseDrainWaiters();
    }
    maybeShutdownWrite();
}

QCoro::Task<> HttpConnection::waitDrained(std::shared_ptr<HttpConnection> self, qint64 limit) {
    while (!self->_gone && self->_socket->bytesToWrite() > limit) {
        Promise<void> drained;
        SharedFuture<void> future = drained.future();
        self->_drainWaiters.push_back(std::move(drained));
        if (!self->_stallTimer->isActive()) self->_stallTimer->start();
        co_await future;
    }
    if (self->_drainWaiters.empty()) self->_stallTimer->stop();
    if (self->_gone) throw HttpClientGone(self->_goneReason.toStdString());
}

bool HttpConnection::countHead(size_t n) {
    _headBytes += qsizetype(n);
    if (_headBytes > _limits.maxHeaderBytes) {
        _limitStatus = 431;
        return false;
    }
    return true;
}

int HttpConnection::onMessageBegin(llhttp_t *p) {
    HttpConnection *c = self(p);
    c->_method.clear();
    c->_target.clear();
    c->_headers.clear();
    c->_lastWasValue = false;
    c->_headBytes = 0;
    c->_body.clear();
    c->_limitStatus = 0;
    c->_messageDone = false;
    c->_upgrade = false;
    c->_idleTimer->stop();
    c->_requestTimer->start();
    return 0;
}

int HttpConnection::onMethod(llhttp_t *p, const char *at, size_t n) {
    HttpConnection *c = self(p);
    if (!c->countHead(n)) return -1;
    c->_method.append(at, qsizetype(n));
    return 0;
}

int HttpConnection::onUrl(llhttp_t *p, const char *at, size_t n) {
    HttpConnection *c = self(p);
    if (!c->countHead(n)) return -1;
    c->_target.append(at, qsizetype(n));
    return 0;
}

int HttpConnection::onHeaderField(llhttp_t *p, const char *at, size_t n) {
    HttpConnection *c = self(p);
    // The separators of each line count too, so many empty headers are
    // limited as well.
    if (!c->countHead(n + (c->_lastWasValue || c->_headers.isEmpty() ? 4 : 0))) return -1;
    if (c->_lastWasValue || c->_headers.isEmpty()) {
        c->_headers.append({QByteArray(), QByteArray()});
        c->_lastWasValue = false;
    }
    c->_headers.last().first.append(at, qsizetype(n));
    return 0;
}

int HttpConnection::onHeaderValue(llhttp_t *p, const char *at, size_t n) {
    HttpConnection *c = self(p);
    if (!c->countHead(n)) return -1;
    if (c->_headers.isEmpty()) return -1;
    c->_headers.last().second.append(at, qsizetype(n));
    c->_lastWasValue = true;
    return 0;
}

int HttpConnection::onHeadersComplete(llhttp_t *p) {
    HttpConnection *c = self(p);
    if ((p->flags & F_CONTENT_LENGTH) && p->content_length > quint64(c->_limits.maxBodyBytes)) {
        c->_limitStatus = 413;
        return -1;
    }
    c->_upgrade = p->upgrade != 0;
    for (const HttpRequest::Header &h : c->_headers) {
        if (sameName(h.first, "Expect") && sameName(h.second.trimmed(), "100-continue")) {
            c->_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
    }
    return 0;
}

int HttpConnection::onBody(llhttp_t *p, const char *at, size_t n) {
    HttpConnection *c = self(p);
    if (c->_body.size() + qsizetype(n) > c->_limits.maxBodyBytes) {
        c->_limitStatus = 413;
        return -1;
    }
    c->_body.append(at, qsizetype(n));
    return 0;
}

int HttpConnection::onMessageComplete(llhttp_t *p) {
    HttpConnection *c = self(p);
    c->_keepAlive = llhttp_should_keep_alive(p) != 0;
    c->_messageDone = true;
    c->_requestTimer->stop();
    return HPE_PAUSED;
}

void HttpConnection::scheduleProcess() {
    std::weak_ptr<HttpConnection> weak = weak_from_this();
    QMetaObject::invokeMethod(
        _socket,
        [weak] {
            if (auto c = weak.lock()) c->process();
        },
        Qt::QueuedConnection);
}

void HttpConnection::process() {
    // Keeps the connection alive while a handler called below drops it.
    std::shared_ptr<HttpConnection> keep = shared_from_this();
    while (!_busy && !_gone && !_closing) {
        if (_pending.isEmpty()) {
            if (_socket->bytesAvailable() <= 0) return;
            _pending = _socket->read(HttpLimits::kSocketReadBuffer);
            if (_pending.isEmpty()) return;
        }
        const llhttp_errno_t err = llhttp_execute(&_parser, _pending.constData(), size_t(_pending.size()));
        if (err == HPE_OK) {
            _pending.clear();
            continue;
        }
        if ((err == HPE_PAUSED || err == HPE_PAUSED_UPGRADE) && _messageDone) {
            const qsizetype used = qsizetype(llhttp_get_error_pos(&_parser) - _pending.constData());
            _pending.remove(0, std::clamp<qsizetype>(used, 0, _pending.size()));
            if (err == HPE_PAUSED_UPGRADE) _upgrade = true;
            if (_upgrade) {
                // No protocol switch here: answer this request and close.
                _pending.clear();
                llhttp_resume_after_upgrade(&_parser);
            } else {
                llhttp_resume(&_parser);
            }
            dispatch();
            continue;
        }
        refuse(_limitStatus ? _limitStatus : 400);
        return;
    }
}

void HttpConnection::dispatch() {
    _messageDone = false;
    _busy = true;
    auto request = std::make_shared<HttpRequest>();
    request->method = _method;
    request->target = _target;
    request->versionMajor = _parser.http_major;
    request->versionMinor = _parser.http_minor;
    request->headers = std::move(_headers);
    _headers.clear();
    request->body = std::move(_body);
    _body.clear();
    request->peerAddress = _socket->peerAddress();
    request->peerPort = _socket->peerPort();
    request->localAddress = _socket->localAddress();
    request->localPort = _socket->localPort();
    const bool head = sameName(_method, "HEAD");
    request->_response =
        std::shared_ptr<HttpResponse>(new HttpResponse(shared_from_this(), head, _keepAlive && !_upgrade));
    if (_server && _server->_handler) {
        _server->_handler(request);
    } else {
        request->_response->setStatus(503);
        detach(request->_response->close(), QStringLiteral("HttpServer: answer without a handler"));
    }
}

void HttpConnection::responseDone(bool keepAlive) {
    _busy = false;
    if (_gone) return;
    if (!keepAlive) {
        beginClose();
        return;
    }
    _idleTimer->start();
    scheduleProcess();
}

void HttpConnection::refuse(int status) {
    if (_gone || _closing) return;
    _socket->write(cannedResponse(status));
    beginClose();
}

void HttpConnection::beginClose() {
    if (_gone || _closing) return;
    _closing = true;
    _requestTimer->stop();
    _idleTimer->stop();
    _lingerTimer->start();
    maybeShutdownWrite();
}

void HttpConnection::maybeShutdownWrite() {
    if (!_closing || _writeShut || _gone || _socket->bytesToWrite() > 0) return;
    // Everything has gone out: end our side, and drop what the client still
    // sends until it closes (or the linger time is over), so that a client
    // still sending reads our last answer rather than a reset.
    _writeShut = true;
    _pending.clear();
    ::shutdown(int(_socket->socketDescriptor()), SHUT_WR);
    _socket->readAll();
}

// ---------------------------------------------------------------------------

HttpResponse::HttpResponse(std::shared_ptr<HttpConnection> connection, bool headRequest, bool keepAlive)
    : _connection(std::move(connection)), _headRequest(headRequest), _keepAlive(keepAlive) {}

HttpResponse::~HttpResponse() {
    // A response dropped unclosed leaves its connection with nothing to
    // finish: drop the connection rather than keep it waiting for ever.
    if (!_closed && _connection && !_connection->isGone()) {
        _connection->teardown(QStringLiteral("the response was dropped unclosed"));
    }
}

void HttpResponse::setStatus(int code) {
    _status = code;
}

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value) {
    if (reservedHeader(name)) throw std::invalid_argument("HttpResponse: " + name.toStdString() + " is set by the server");
    for (HttpRequest::Header &h : _headers) {
        if (sameName(h.first, name)) {
            h.second = value;
            return;
        }
    }
    _headers.append({name, value});
}

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const {
    for (const HttpRequest::Header &h : _headers) {
        if (sameName(h.first, name)) return h.second;
    }
    return std::nullopt;
}

void HttpResponse::clearHeaders() {
    _headers.clear();
}

void HttpResponse::setContentLength(std::optional<qint64> length) {
    _contentLength = length;
}

void HttpResponse::setCloseConnection(bool close) {
    _closeRequested = close;
}

bool HttpResponse::isClientGone() const {
    return _connection->isGone();
}

void HttpResponse::sendHead() {
    _started = true;
    QByteArray head;
    head.reserve(256);
    head += "HTTP/1.1 " + QByteArray::number(_status) + ' ' + httpReasonPhrase(_status) + "\r\n";
    for (const HttpRequest::Header &h : _headers) head += h.first + ": " + h.second + "\r\n";
    if (_contentLength) {
        head += "Content-Length: " + QByteArray::number(*_contentLength) + "\r\n";
    } else {
        _closeDelimited = true;
    }
    if (!_keepAlive || _closeRequested || _closeDelimited) head += "Connection: close\r\n";
    head += "\r\n";
    _connection->socket()->write(head);
}

QCoro::Task<> HttpResponse::write(QByteArray chunk) {
    return writeImpl(shared_from_this(), std::move(chunk));
}

QCoro::Task<> HttpResponse::flush() {
    return flushImpl(shared_from_this());
}

QCoro::Task<> HttpResponse::close() {
    return closeImpl(shared_from_this());
}

QCoro::Task<> HttpResponse::writeImpl(std::shared_ptr<HttpResponse> self, QByteArray chunk) {
    std::shared_ptr<HttpConnection> c = self->_connection;
    if (self->_closed) throw HttpResponseError("write after the response was closed");
    if (c->isGone()) throw HttpClientGone(c->goneReason().toStdString());
    if (self->_contentLength && self->_written + chunk.size() > *self->_contentLength) {
        throw HttpResponseError("more body than the announced Content-Length");
    }
    if (!self->_started) self->sendHead();
    self->_written += chunk.size();
    if (!self->_headRequest && !chunk.isEmpty()) c->socket()->write(chunk);
    co_await HttpConnection::waitDrained(c, c->limits().writeHighWater);
}

QCoro::Task<> HttpResponse::flushImpl(std::shared_ptr<HttpResponse> self) {
    std::shared_ptr<HttpConnection> c = self->_connection;
    if (self->_closed) co_return;
    if (c->isGone()) throw HttpClientGone(c->goneReason().toStdString());
    if (!self->_started) co_return;
    co_await HttpConnection::waitDrained(c, 0);
}

QCoro::Task<> HttpResponse::closeImpl(std::shared_ptr<HttpResponse> self) {
    std::shared_ptr<HttpConnection> c = self->_connection;
    if (self->_closed) co_return;
    self->_closed = true;
    if (c->isGone()) throw HttpClientGone(c->goneReason().toStdString());
    if (!self->_started) {
        if (!self->_contentLength) self->_contentLength = self->_written; // nothing written: 0
        if (*self->_contentLength > 0) {
            c->teardown(QStringLiteral("the response was closed before its body"));
            throw HttpResponseError("closed with none of the announced " +
                                    std::to_string(*self->_contentLength) + " bytes");
        }
        self->sendHead();
    }
    if (self->_contentLength && self->_written < *self->_contentLength) {
        c->teardown(QStringLiteral("the response was closed short"), true);
        throw HttpResponseError("closed with " + std::to_string(self->_written) + " of the announced " +
                                std::to_string(*self->_contentLength) + " bytes");
    }
    c->responseDone(self->_keepAlive && !self->_closeRequested && !self->_closeDelimited);
    co_return;
}

// ---------------------------------------------------------------------------

HttpServer::HttpServer(HttpLimits limits, QObject *parent) : QObject(parent), _limits(limits) {}

HttpServer::~HttpServer() {
    _closed = true; // no closed() from the destructor
    auto connections = std::move(_connections);
    _connections.clear();
    for (const auto &c : connections) c->teardown(QStringLiteral("the server was destroyed"));
}

void HttpServer::setHandler(Handler handler) {
    _handler = std::move(handler);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port) {
    if (_tcp) {
        _errorString = QStringLiteral("the server is already listening");
        return false;
    }
    _tcp = new QTcpServer(this);
    if (!_tcp->listen(address, port)) {
        _errorString = _tcp->errorString();
        delete _tcp;
        _tcp = nullptr;
        return false;
    }
    connect(_tcp, &QTcpServer::newConnection, this, &HttpServer::acceptPending);
    return true;
}

bool HttpServer::isListening() const {
    return _tcp && _tcp->isListening();
}

QHostAddress HttpServer::address() const {
    return _tcp ? _tcp->serverAddress() : QHostAddress();
}

quint16 HttpServer::port() const {
    return _tcp ? _tcp->serverPort() : 0;
}

void HttpServer::close() {
    if (_tcp) {
        _tcp->close();
        _tcp->deleteLater();
        _tcp = nullptr;
    }
    auto connections = std::move(_connections);
    _connections.clear();
    for (const auto &c : connections) c->teardown(QStringLiteral("the server was closed"));
    if (!_closed) {
        _closed = true;
        emit closed();
    }
}

void HttpServer::acceptPending() {
    while (_tcp && _tcp->hasPendingConnections()) {
        QTcpSocket *socket = _tcp->nextPendingConnection();
        if (!socket) break;
        if (int(_connections.size()) >= _limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<HttpConnection>(this, socket);
        _connections.insert(connection);
        connection->start();
    }
}

void HttpServer::forget(const std::shared_ptr<HttpConnection> &connection) {
    // Released from the event loop: the connection may be tearing itself
    // down from one of its own callbacks.
    auto it = _connections.find(connection);
    if (it == _connections.end()) return;
    std::shared_ptr<HttpConnection> held = *it;
    _connections.erase(it);
    QMetaObject::invokeMethod(
        this, [held] {}, Qt::QueuedConnection);
}
