// Fakes of the product's services, speaking their side: each opens the
// request envelope with the private half of its key pair, checks what the
// client sent, and answers as the service does.
//
//   FakeCloudConfigService  HTTPS, "param=" form body, reply encrypted with
//                           the reply key of the request's JSON bytes
//   FakeUpgradeService      HTTP, JSON of texts with the enveloped "s" block
//   FakeCollector           HTTPS, gzip'd envelope, confirms {code, len}
//
// `FakeServices` makes the key pair, the secrets and the TLS identity of a
// test and installs them as the product's service settings.
#pragma once

#include "fake_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

/// An RSA key pair of the envelope.
class EnvelopeKeyPair {
public:
    struct Opened {
        int version = 0;
        quint32 keyPartLength = 0;
        QByteArray key;
        QByteArray payload; // padding removed
    };

    static EnvelopeKeyPair make(int bits = 1024);
    /// The public half as base64 DER SubjectPublicKeyInfo.
    QString publicKeyBase64() const { return _public; }
    /// Opens a version-3 envelope; none when anything is off.
    std::optional<Opened> open(const QByteArray &envelope) const;
    /// Every envelope key this pair has opened, in order.
    std::shared_ptr<QList<QByteArray>> openedKeys = std::make_shared<QList<QByteArray>>();

private:
    std::shared_ptr<void> _key; // EVP_PKEY
    QString _public;
};

/// The test's secrets and identity, installed as the service settings.
struct FakeServices {
    EnvelopeKeyPair keys = EnvelopeKeyPair::make();
    TlsIdentity tls = TlsIdentity::make();
    QString replyKeySecret;
    QString appToken;

    FakeServices();
    /// Installs the settings with these hosts (empty: unreachable ones).
    void install(const QString &cloudHost, const QString &upgradeHost, const QString &collectorHost) const;
};

/// The reply key the service derives from the request JSON.
QString fakeReplyKey(const QByteArray &requestJson, const QString &secret);
/// AES-128-CBC of exactly these bytes (already padded) under the reply key,
/// as base64 text.
QByteArray fakeEncryptReply(const QByteArray &paddedPlaintext, const QString &replyKey);
/// PKCS#7 padding to whole blocks.
QByteArray pkcs7(QByteArray bytes);

class FakeCloudConfigService {
public:
    using Json = nlohmann::ordered_json;
    enum class Mode { answer, garbage, status500, plaintext };

    explicit FakeCloudConfigService(const FakeServices &services);

    FakeHttpServer server;
    Mode mode = Mode::answer;
    /// The group items the service holds; a group whose requested version
    /// equals its item's is not returned.
    QList<Json> items;
    /// Sent as the (already padded) plaintext in Mode::plaintext.
    QByteArray plaintext;

    /// The request JSON texts, decrypted, in order, and their reply keys.
    QList<QByteArray> requests;
    QStringList replyKeys;
    /// What the fake found wrong in the requests.
    QStringList problems;

private:
    const FakeServices &_services;
};

class FakeUpgradeService {
public:
    using Json = nlohmann::ordered_json;
    explicit FakeUpgradeService(const FakeServices &services);

    FakeHttpServer server;
    /// The answer to every request.
    FakeHttpResponse reply;
    /// The request objects and their device blocks, decrypted.
    QList<Json> requests;
    QList<Json> deviceBlocks;
    QStringList problems;

private:
    const FakeServices &_services;
};

class FakeCollector {
public:
    using Json = nlohmann::ordered_json;
    enum class Mode { confirm, wrongLength, wrongCode, status500, status204, notJson, hold };

    explicit FakeCollector(const FakeServices &services);

    FakeHttpServer server;
    Mode mode = Mode::confirm;
    /// The batch lists received, decrypted and uncompressed, in order.
    QList<Json> uploads;
    QStringList problems;
    /// Answers every held request as confirmed.
    void releaseHeld();
    int heldCount() const { return int(_held.size()); }

private:
    const FakeServices &_services;
    QList<std::pair<FakeHttpServer::Respond, qint64>> _held;
};
