// A raw HTTP client for tests: sends exactly the bytes it is given over a
// loopback TCP connection, collects what comes back, and cuts the responses
// out of it with llhttp (response mode).
#pragma once

#include <llhttp.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

#include <memory>
#include <optional>

namespace test {

/// Runs the event loop until the condition holds or the deadline passes;
/// tells whether it holds. Unlike QTest::qWaitFor it never sleeps between
/// rounds, so streaming tests run at socket speed.
inline bool waitUntil(const std::function<bool()> &condition, int deadlineMs) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(deadlineMs);
    loop.exec();
    return condition();
}

struct ParsedResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &name) const {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
        }
        return std::nullopt;
    }
};

/// The complete responses in `data`; with `atEnd` the connection has closed
/// (a body without a length ends there).
inline QList<ParsedResponse> parseResponses(const QByteArray &data, bool atEnd, bool *malformed = nullptr) {
    struct Acc {
        QList<ParsedResponse> done;
        ParsedResponse current;
        QByteArray field;
        bool lastWasValue = false;
    } acc;
    llhttp_settings_t settings;
    llhttp_settings_init(&settings);
    settings.on_message_begin = [](llhttp_t *p) {
        auto *a = static_cast<Acc *>(p->data);
        a->current = ParsedResponse();
        a->lastWasValue = false;
        return 0;
    };
    settings.on_header_field = [](llhttp_t *p, const char *at, size_t n) {
        auto *a = static_cast<Acc *>(p->data);
        if (a->lastWasValue || a->current.headers.isEmpty()) a->current.headers.append({QByteArray(), QByteArray()});
        a->lastWasValue = false;
        a->current.headers.last().first.append(at, qsizetype(n));
        return 0;
    };
    settings.on_header_value = [](llhttp_t *p, const char *at, size_t n) {
        auto *a = static_cast<Acc *>(p->data);
        a->current.headers.last().second.append(at, qsizetype(n));
        a->lastWasValue = true;
        return 0;
    };
    settings.on_headers_complete = [](llhttp_t *p) {
        static_cast<Acc *>(p->data)->current.status = p->status_code;
        return 0;
    };
    settings.on_body = [](llhttp_t *p, const char *at, size_t n) {
        static_cast<Acc *>(p->data)->current.body.append(at, qsizetype(n));
        return 0;
    };
    settings.on_message_complete = [](llhttp_t *p) {
        auto *a = static_cast<Acc *>(p->data);
        a->done.append(a->current);
        return 0;
    };
    llhttp_t parser;
    llhttp_init(&parser, HTTP_RESPONSE, &settings);
    parser.data = &acc;
    llhttp_errno_t err = llhttp_execute(&parser, data.constData(), size_t(data.size()));
    if (err == HPE_OK && atEnd) err = llhttp_finish(&parser);
    if (malformed) *malformed = err != HPE_OK;
    return acc.done;
}

/// One raw connection.
class RawClient {
public:
    /// `from`: the local address to connect from (another loopback address
    /// stands for another host).
    explicit RawClient(quint16 port, QHostAddress address = QHostAddress(QHostAddress::LocalHost),
                       std::optional<QHostAddress> from = std::nullopt) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            if (reading) received += socket.readAll();
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError) failed = true;
            closed = true;
        });
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [this] { connected = true; });
        if (from) socket.bind(*from);
        socket.connectToHost(address, port);
    }

    void send(const QByteArray &bytes) { socket.write(bytes); }
    /// Stops or restarts taking bytes from the socket (while stopped, the
    /// socket's own buffer fills up to its limit and then the kernel's).
    void setReading(bool on) {
        reading = on;
        if (on) received += socket.readAll();
    }
    QList<ParsedResponse> responses(bool *malformed = nullptr) const {
        return parseResponses(received, closed, malformed);
    }

    QTcpSocket socket;
    QByteArray received;
    bool connected = false;
    bool closed = false;
    bool failed = false;
    bool reading = true;
};

inline QByteArray sha256(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

inline QByteArray get(const QByteArray &target, const QByteArray &extra = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

} // namespace test
