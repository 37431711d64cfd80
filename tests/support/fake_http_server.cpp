#include "fake_http_server.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

QString FakeHttpRequest::path() const {
    const int q = target.indexOf('?');
    return QString::fromUtf8(q < 0 ? target : target.left(q));
}

QString FakeHttpRequest::query(const QString &name) const {
    const int q = target.indexOf('?');
    if (q < 0) return QString();
    return QUrlQuery(QString::fromUtf8(target.mid(q + 1))).queryItemValue(name, QUrl::FullyDecoded);
}

// --- TLS identity ---------------------------------------------------------------

namespace {

QByteArray bioText(BIO *bio) {
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

void addExtension(X509 *cert, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

} // namespace

TlsIdentity TlsIdentity::make() {
    EVP_PKEY *pkey = EVP_RSA_gen(2048);
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, pkey);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign");
    addExtension(cert, NID_ext_key_usage, "serverAuth");
    addExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    addExtension(cert, NID_subject_key_identifier, "hash");
    X509_sign(cert, pkey, EVP_sha256());

    BIO *certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    BIO *keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    const QByteArray certPem = bioText(certBio);
    const QByteArray keyPem = bioText(keyBio);
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(pkey);

    TlsIdentity identity;
    identity.certificate = QSslCertificate(certPem, QSsl::Pem);
    identity.key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    identity.folder = std::make_shared<QTemporaryDir>();
    identity.caFile = identity.folder->filePath(QStringLiteral("ca.pem"));
    QFile f(identity.caFile);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(certPem);
    }
    return identity;
}

// --- the server ---------------------------------------------------------------------

FakeHttpServer::FakeHttpServer(std::optional<TlsIdentity> tls) {
    if (tls) {
        auto *server = new QSslServer();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(tls->certificate);
        config.setPrivateKey(tls->key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(config);
        _server.reset(server);
    } else {
        _server = std::make_unique<QTcpServer>();
    }
    connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = _server->nextPendingConnection()) {
            accept(socket);
        }
    });
    _handler = [](const FakeHttpRequest &, Respond respond) {
        FakeHttpResponse r;
        r.status = 404;
        respond(r);
    };
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen(const QHostAddress &address, quint16 port) {
    return _server->listen(address, port);
}

quint16 FakeHttpServer::port() const {
    return _server->serverPort();
}

QString FakeHttpServer::hostSetting() const {
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void FakeHttpServer::always(FakeHttpResponse response) {
    _handler = [response](const FakeHttpRequest &, Respond respond) { respond(response); };
}

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

struct Connection {
    QByteArray buffer;
    bool headersDone = false;
    bool answered = false;
    FakeHttpRequest request;
    qsizetype bodyStart = 0;
};

// Some of the buffer as a whole request; false while more is needed.
bool parse(Connection &c, bool *bad) {
    if (!c.headersDone) {
        const int end = c.buffer.indexOf("\r\n\r\n");
        if (end < 0) return false;
        const QList<QByteArray> lines = c.buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() < 3) {
            *bad = true;
            return false;
        }
        c.request.method = first[0];
        c.request.target = first[1];
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0) {
                c.request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        c.headersDone = true;
        c.bodyStart = end + 4;
        c.request.chunked = c.request.headers.value("transfer-encoding").toLower().contains("chunked");
    }
    const QByteArray rest = c.buffer.mid(c.bodyStart);
    if (!c.request.chunked) {
        const qsizetype length = c.request.headers.value("content-length", "0").toLongLong();
        if (length > FakeHttpServer::maxBody) {
            *bad = true;
            return false;
        }
        if (rest.size() < length) return false;
        c.request.body = rest.left(length);
        return true;
    }
    QByteArray body;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = rest.indexOf("\r\n", at);
        if (lineEnd < 0) return false;
        bool ok = false;
        const qsizetype size = rest.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok) {
            *bad = true;
            return false;
        }
        at = lineEnd + 2;
        if (size == 0) {
            c.request.body = body;
            return true;
        }
        if (rest.size() < at + size + 2) return false;
        body.append(rest.mid(at, size));
        at += size + 2;
        if (body.size() > FakeHttpServer::maxBody) {
            *bad = true;
            return false;
        }
    }
}

void writeResponse(QPointer<QTcpSocket> socket, FakeHttpResponse response) {
    if (!socket) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reason(response.status) + "\r\n";
    const qint64 length = response.announcedLength >= 0 ? response.announcedLength : response.body.size();
    if (response.announcedLength != FakeHttpResponse::noLength) {
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "Connection: close\r\n";
    for (const auto &[k, v] : response.headers) {
        head += k + ": " + v + "\r\n";
    }
    head += "\r\n";
    socket->write(head);
    QByteArray body = response.body;
    if (response.stallAfter >= 0) {
        socket->write(body.left(response.stallAfter));
        return; // and nothing more; the connection stays open
    }
    if (response.pieceSize <= 0) {
        socket->write(body);
        socket->disconnectFromHost();
        return;
    }
    auto send = std::make_shared<std::function<void(qsizetype)>>();
    *send = [socket, body, piece = response.pieceSize, send](qsizetype at) {
        if (!socket) return;
        socket->write(body.mid(at, piece));
        if (at + piece >= body.size()) {
            socket->disconnectFromHost();
            *send = nullptr;
            return;
        }
        QTimer::singleShot(5, socket, [send, at, piece] {
            if (*send) (*send)(at + piece);
        });
    };
    (*send)(0);
}

} // namespace

void FakeHttpServer::accept(QTcpSocket *socket) {
    socket->setParent(this);
    auto c = std::make_shared<Connection>();
    QPointer<QTcpSocket> guard(socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, c, guard] {
        if (!guard || c->answered) return;
        c->buffer += guard->readAll();
        bool bad = false;
        const bool whole = parse(*c, &bad);
        if (bad) {
            c->answered = true;
            FakeHttpResponse r;
            r.status = 413;
            writeResponse(guard, r);
            return;
        }
        if (!whole) return;
        c->answered = true;
        _requests.append(c->request);
        _handler(c->request, [guard](FakeHttpResponse response) { writeResponse(guard, std::move(response)); });
    });
}
