#include "fake_services.h"

#include "app/utility/service_settings.h"

#include <QMessageAuthenticationCode>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <zlib.h>

namespace {

using Json = nlohmann::ordered_json;

QByteArray aes(const QByteArray &in, const QByteArray &key, bool encrypt, bool padding, bool *ok) {
    *ok = false;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    QByteArray out(in.size() + 32, Qt::Uninitialized);
    int n = 0, last = 0;
    if (key.size() == 16 && EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, k, encrypt) == 1) {
        EVP_CIPHER_CTX_set_padding(ctx, padding);
        if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                             reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &last) == 1) {
            *ok = true;
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + last);
    return out;
}

std::optional<QByteArray> gunzip(const QByteArray &in) {
    z_stream z{};
    if (inflateInit2(&z, 16 + 15) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    QByteArray out;
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<Json> parse(const QByteArray &text) {
    try {
        return Json::parse(text.toStdString());
    } catch (...) {
        return std::nullopt;
    }
}

FakeHttpResponse json(int status, const Json &body) {
    FakeHttpResponse r;
    r.status = status;
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

} // namespace

// --- keys and secrets ------------------------------------------------------------

EnvelopeKeyPair EnvelopeKeyPair::make(int bits) {
    EnvelopeKeyPair pair;
    EVP_PKEY *key = EVP_RSA_gen(unsigned(bits));
    pair._key = std::shared_ptr<void>(key, [](void *p) { EVP_PKEY_free(static_cast<EVP_PKEY *>(p)); });
    unsigned char *der = nullptr;
    const int n = i2d_PUBKEY(key, &der);
    pair._public = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(der), n).toBase64());
    OPENSSL_free(der);
    return pair;
}

std::optional<EnvelopeKeyPair::Opened> EnvelopeKeyPair::open(const QByteArray &envelope) const {
    if (envelope.size() < 5 || envelope[0] != char(3)) return std::nullopt;
    Opened o;
    o.version = 3;
    const auto *b = reinterpret_cast<const unsigned char *>(envelope.constData());
    o.keyPartLength = quint32(b[1]) | quint32(b[2]) << 8 | quint32(b[3]) << 16 | quint32(b[4]) << 24;
    if (envelope.size() < 5 + qsizetype(o.keyPartLength)) return std::nullopt;
    auto *key = static_cast<EVP_PKEY *>(_key.get());
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char plain[512];
    size_t plainLength = sizeof plain;
    const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_decrypt(ctx, plain, &plainLength, b + 5, o.keyPartLength) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok || plainLength != 16) return std::nullopt;
    o.key = QByteArray(reinterpret_cast<const char *>(plain), 16);
    openedKeys->append(o.key);
    bool aesOk = false;
    o.payload = aes(envelope.mid(5 + o.keyPartLength), o.key, false, true, &aesOk);
    if (!aesOk) return std::nullopt;
    return o;
}

FakeServices::FakeServices() {
    unsigned char raw[16];
    RAND_bytes(raw, sizeof raw);
    replyKeySecret = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(raw), 16).toHex()).left(25);
    RAND_bytes(raw, sizeof raw);
    appToken = QStringLiteral("T") + QString::fromLatin1(QByteArray(reinterpret_cast<char *>(raw), 8).toHex()).left(7);
}

void FakeServices::install(const QString &cloudHost, const QString &upgradeHost, const QString &collectorHost) const {
    ServiceSettings s = ServiceSettings::defaults();
    s.cloudConfigHost = cloudHost.isEmpty() ? QStringLiteral("127.0.0.1:1") : cloudHost;
    s.upgradeHost = upgradeHost.isEmpty() ? QStringLiteral("127.0.0.1:1") : upgradeHost;
    s.collectorHost = collectorHost.isEmpty() ? QStringLiteral("127.0.0.1:1") : collectorHost;
    s.envelopePublicKey = keys.publicKeyBase64();
    s.replyKeySecret = replyKeySecret;
    s.analyticsAppToken = appToken;
    s.extraCaCertificates = tls.caFile;
    ServiceSettings::set(s);
}

QString fakeReplyKey(const QByteArray &requestJson, const QString &secret) {
    const QByteArray mac = QMessageAuthenticationCode::hash(requestJson, secret.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex()).mid(25, 16);
}

QByteArray pkcs7(QByteArray bytes) {
    const int n = 16 - int(bytes.size() % 16);
    bytes.append(QByteArray(n, char(n)));
    return bytes;
}

QByteArray fakeEncryptReply(const QByteArray &paddedPlaintext, const QString &replyKey) {
    bool ok = false;
    const QByteArray cipher = aes(paddedPlaintext, replyKey.toLatin1(), true, false, &ok);
    return cipher.toBase64();
}

// --- cloud configuration -----------------------------------------------------------

FakeCloudConfigService::FakeCloudConfigService(const FakeServices &services) : server(services.tls), _services(services) {
    server.listen();
    server.setHandler([this](const FakeHttpRequest &req, FakeHttpServer::Respond respond) {
        if (req.path() != QLatin1String("/config/group/v2") || req.method != "POST") {
            problems << QStringLiteral("request to %1 %2").arg(QString::fromUtf8(req.method), req.path());
        }
        if (req.headers.value("content-type") != "application/x-www-form-urlencoded; charset=utf-8") {
            problems << QStringLiteral("content type ") + QString::fromUtf8(req.headers.value("content-type"));
        }
        if (req.headers.value("accept") != "text/plain") {
            problems << QStringLiteral("accept ") + QString::fromUtf8(req.headers.value("accept"));
        }
        if (!req.body.startsWith("param=")) {
            problems << QStringLiteral("no param= form body");
            respond(FakeHttpResponse::of(400));
            return;
        }
        const QByteArray encoded = req.body.mid(6);
        for (char c : encoded) {
            if (c == '+' || c == '/' || c == '=') {
                problems << QStringLiteral("the form value is not percent-encoded");
                break;
            }
        }
        const QByteArray envelope = QByteArray::fromBase64(QByteArray::fromPercentEncoding(encoded));
        const std::optional<EnvelopeKeyPair::Opened> opened = _services.keys.open(envelope);
        if (!opened) {
            problems << QStringLiteral("the envelope does not open");
            respond(FakeHttpResponse::of(400));
            return;
        }
        requests.append(opened->payload);
        const QString replyKey = fakeReplyKey(opened->payload, _services.replyKeySecret);
        replyKeys.append(replyKey);
        if (mode == Mode::status500) {
            respond(FakeHttpResponse::of(500, "down"));
            return;
        }
        if (mode == Mode::garbage) {
            respond(FakeHttpResponse::of(200, "this is !!! not base64"));
            return;
        }
        if (mode == Mode::plaintext) {
            respond(FakeHttpResponse::of(200, fakeEncryptReply(plaintext, replyKey)));
            return;
        }
        const std::optional<Json> body = parse(opened->payload);
        Json data = Json::array();
        if (body && body->contains("businessGroupList")) {
            for (const Json &asked : (*body)["businessGroupList"]) {
                for (const Json &item : items) {
                    if (item.value("businessCode", Json()) == asked.value("businessCode", Json()) &&
                        item.value("businessVersion", Json()) != asked.value("businessVersion", Json())) {
                        data.push_back(item);
                    }
                }
            }
        }
        Json reply = Json::object();
        reply["data"] = data;
        respond(FakeHttpResponse::of(200, fakeEncryptReply(pkcs7(QByteArray::fromStdString(reply.dump())), replyKey)));
    });
}

// --- upgrade information -------------------------------------------------------------

FakeUpgradeService::FakeUpgradeService(const FakeServices &services) : server(std::nullopt), _services(services) {
    server.listen();
    reply = json(200, Json::object({{"result_code", 500}, {"data", Json::object()}}));
    server.setHandler([this](const FakeHttpRequest &req, FakeHttpServer::Respond respond) {
        if (req.path() != QLatin1String("/talvo/v2/info/get") || req.method != "POST") {
            problems << QStringLiteral("request to ") + req.path();
        }
        if (req.headers.contains("content-type")) {
            problems << QStringLiteral("a content type was sent");
        }
        const std::optional<Json> body = parse(req.body);
        if (!body || !body->is_object()) {
            problems << QStringLiteral("the body is not a JSON object");
            respond(FakeHttpResponse::of(400));
            return;
        }
        for (auto it = body->begin(); it != body->end(); ++it) {
            if (!it.value().is_string()) problems << QStringLiteral("value of %1 is not a text").arg(it.key().c_str());
        }
        requests.append(*body);
        const QByteArray envelope = QByteArray::fromBase64(QByteArray::fromStdString(body->value("s", "")));
        const std::optional<EnvelopeKeyPair::Opened> opened = _services.keys.open(envelope);
        if (!opened) {
            problems << QStringLiteral("the s block does not open");
        } else if (std::optional<Json> block = parse(opened->payload)) {
            deviceBlocks.append(*block);
        }
        respond(reply);
    });
}

// --- collector --------------------------------------------------------------------------

FakeCollector::FakeCollector(const FakeServices &services) : server(services.tls), _services(services) {
    server.listen();
    server.setHandler([this](const FakeHttpRequest &req, FakeHttpServer::Respond respond) {
        const qint64 length = req.body.size();
        if (req.query(QStringLiteral("length")) != QString::number(length)) {
            problems << QStringLiteral("length query %1 for a body of %2").arg(req.query(QStringLiteral("length"))).arg(length);
        }
        if (req.headers.value("accept-charset") != "UTF-8") {
            problems << QStringLiteral("no accept-charset UTF-8");
        }
        const std::optional<EnvelopeKeyPair::Opened> opened = _services.keys.open(req.body);
        std::optional<QByteArray> text = opened ? gunzip(opened->payload) : std::nullopt;
        std::optional<Json> list = text ? parse(*text) : std::nullopt;
        if (!list || !list->is_array()) {
            problems << QStringLiteral("the upload does not open as a gzip'd JSON list");
            respond(FakeHttpResponse::of(400));
            return;
        }
        uploads.append(*list);
        switch (mode) {
        case Mode::confirm:
            respond(json(200, Json::object({{"code", 200}, {"len", length}})));
            break;
        case Mode::wrongLength:
            respond(json(200, Json::object({{"code", 200}, {"len", length - 1}})));
            break;
        case Mode::wrongCode:
            respond(json(200, Json::object({{"code", 201}, {"len", length}})));
            break;
        case Mode::status500:
            respond(FakeHttpResponse::of(500, "collector down"));
            break;
        case Mode::status204:
            respond(FakeHttpResponse::of(204, ""));
            break;
        case Mode::notJson:
            respond(FakeHttpResponse::of(200, "<html>"));
            break;
        case Mode::hold:
            _held.append({respond, length});
            break;
        }
    });
}

void FakeCollector::releaseHeld() {
    auto held = std::move(_held);
    _held.clear();
    for (auto &[respond, length] : held) {
        respond(json(200, Json::object({{"code", 200}, {"len", length}})));
    }
}
