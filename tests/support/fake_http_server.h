// A small HTTP/1.1 server for the fakes of the product's services, on
// loopback, plain or TLS. It reads one request per connection (Content-Length
// or chunked body), hands it to the handler, and writes the handler's
// response whenever the handler answers (at once or later). A response can
// also stop after part of its body and keep the connection open (a stalled
// server).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

struct FakeHttpRequest {
    QByteArray method;
    QByteArray target; // raw request target ("/path?query")
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    bool chunked = false;

    QString path() const;
    QString query(const QString &name) const;
};

struct FakeHttpResponse {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    /// Send only this many bytes of the body, then nothing (-1: all of it).
    qint64 stallAfter = -1;
    /// Announce this length instead of the body's (-1: the body's;
    /// noLength: none, the body ends when the connection closes).
    static constexpr qint64 noLength = -2;
    qint64 announcedLength = -1;
    /// Send the body in pieces of this size, one per event-loop turn.
    qint64 pieceSize = 0;

    static FakeHttpResponse of(int status, QByteArray body = {}) {
        FakeHttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
};

/// A self-signed certificate for "localhost" and 127.0.0.1, made with the
/// OpenSSL API, and its key; `caFile` holds the certificate as PEM for the
/// product's extra-CA setting.
struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
    QString caFile;
    std::shared_ptr<QTemporaryDir> folder;

    static TlsIdentity make();
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Respond = std::function<void(FakeHttpResponse)>;
    using Handler = std::function<void(const FakeHttpRequest &, Respond)>;

    /// Plain HTTP without an identity, TLS with one.
    explicit FakeHttpServer(std::optional<TlsIdentity> tls = std::nullopt);
    ~FakeHttpServer() override;

    /// Listens on the address and port (0: one the system picks).
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    /// "127.0.0.1:<port>"
    QString hostSetting() const;

    void setHandler(Handler handler) { _handler = std::move(handler); }
    /// Answers every request with this response.
    void always(FakeHttpResponse response);

    QList<FakeHttpRequest> requests() const { return _requests; }
    int requestCount() const { return int(_requests.size()); }

    /// Largest request body accepted (larger: 413).
    static constexpr qsizetype maxBody = 64 * 1024 * 1024;

private:
    void accept(QTcpSocket *socket);
    std::unique_ptr<QTcpServer> _server;
    Handler _handler;
    QList<FakeHttpRequest> _requests;
};
