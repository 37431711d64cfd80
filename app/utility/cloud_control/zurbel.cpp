#include "app/utility/cloud_control/zurbel.h"

#include "app/utility/service_settings.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

namespace {

struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

QByteArray aes128(const QByteArray &input, const QByteArray &key, bool encrypt, bool padding) {
    if (key.size() != ZurbelEncrypt::keyLength) {
        throw EnvelopeError("AES key is not 16 bytes");
    }
    CipherCtx c;
    if (!c.ctx) {
        throw EnvelopeError("cipher context unavailable");
    }
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    if (EVP_CipherInit_ex(c.ctx, EVP_aes_128_cbc(), nullptr, k, k, encrypt ? 1 : 0) != 1) {
        throw EnvelopeError("cipher set-up failed");
    }
    EVP_CIPHER_CTX_set_padding(c.ctx, padding ? 1 : 0);
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    int written = 0;
    if (EVP_CipherUpdate(c.ctx, reinterpret_cast<unsigned char *>(out.data()), &written,
                         reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) != 1) {
        throw EnvelopeError("cipher failed");
    }
    int last = 0;
    if (EVP_CipherFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(out.data()) + written, &last) != 1) {
        throw EnvelopeError("cipher failed at the last block");
    }
    out.truncate(written + last);
    return out;
}

std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(const QString &base64) {
    const QByteArray der =
        QByteArray::fromBase64(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    EVP_PKEY *key = der.isEmpty() ? nullptr : d2i_PUBKEY(nullptr, &p, long(der.size()));
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        throw EnvelopeError("the envelope public key is not an RSA SubjectPublicKeyInfo");
    }
    return {key, &EVP_PKEY_free};
}

} // namespace

QByteArray ZurbelEncrypt::freshKey() {
    QByteArray key(keyLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), keyLength) != 1) {
        throw EnvelopeError("no secure random bytes");
    }
    return key;
}

QByteArray ZurbelEncrypt::aes128Encrypt(const QByteArray &payload, const QByteArray &key) {
    return aes128(payload, key, true, true);
}

QByteArray ZurbelEncrypt::aes128Decrypt(const QByteArray &ciphertext, const QByteArray &key) {
    if (ciphertext.size() % 16 != 0) {
        throw EnvelopeError("ciphertext is not whole blocks");
    }
    return aes128(ciphertext, key, false, false);
}

QByteArray ZurbelEncrypt::rsaEncrypt(const QByteArray &key) {
    return rsaEncrypt(key, ServiceSettings::current().envelopePublicKey);
}

QByteArray ZurbelEncrypt::rsaEncrypt(const QByteArray &key, const QString &publicKeyBase64) {
    auto pkey = publicKey(publicKeyBase64);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
        throw EnvelopeError("RSA set-up failed");
    }
    size_t length = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(key.constData());
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &length, in, size_t(key.size())) != 1) {
        throw EnvelopeError("RSA failed");
    }
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length, in, size_t(key.size())) !=
        1) {
        throw EnvelopeError("RSA failed");
    }
    out.truncate(qsizetype(length));
    return out;
}

QByteArray ZurbelEncrypt::encrypt(const QByteArray &payload, const QByteArray &key) {
    return encrypt(payload, key, ServiceSettings::current().envelopePublicKey);
}

QByteArray ZurbelEncrypt::encrypt(const QByteArray &payload, const QByteArray &key, const QString &publicKeyBase64) {
    const QByteArray data = aes128Encrypt(payload, key);
    const QByteArray wrapped = rsaEncrypt(key, publicKeyBase64);
    QByteArray out;
    out.reserve(5 + wrapped.size() + data.size());
    out.append(char(3));
    const quint32 n = quint32(wrapped.size());
    for (int i = 0; i < 4; ++i) {
        out.append(char((n >> (8 * i)) & 0xff));
    }
    out.append(wrapped);
    out.append(data);
    return out;
}

QByteArray Zurbel::encrypt(const QByteArray &payload) {
    return ZurbelEncrypt::encrypt(payload, ZurbelEncrypt::freshKey());
}

QString Zurbel::decryptKey(const QByteArray &requestBody) {
    return decryptKey(requestBody, ServiceSettings::current().replyKeySecret);
}

QString Zurbel::decryptKey(const QByteArray &requestBody, const QString &secret) {
    const QByteArray keyBytes = secret.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), keyBytes.constData(), int(keyBytes.size()),
              reinterpret_cast<const unsigned char *>(requestBody.constData()), size_t(requestBody.size()), digest,
              &length) ||
        length != 32) {
        throw EnvelopeError("HMAC failed");
    }
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 32).toHex());
    return hex.mid(25, 16);
}

QByteArray Zurbel::decrypt(const QByteArray &replyBody, const QString &replyKey) {
    auto decoded = QByteArray::fromBase64Encoding(replyBody, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw EnvelopeError("reply is not base64 text");
    }
    if (decoded.decoded.size() % 16 != 0) {
        throw EnvelopeError("reply is not whole AES blocks");
    }
    if (replyKey.size() != 16) {
        throw EnvelopeError("reply key is not 16 characters");
    }
    QByteArray key;
    for (QChar c : replyKey) {
        key.append(char(c.unicode() & 0xff));
    }
    return ZurbelEncrypt::aes128Decrypt(decoded.decoded, key);
}
