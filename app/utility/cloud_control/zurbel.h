// The request envelope of every body sent to the product's services, and the
// key and decryption of the cloud-configuration reply.
//
// Envelope (version 3, the only one sent):
//   0x03 | key-part length (u32 LE) | RSA(PKCS#1 v1.5) of the 16-byte key |
//   AES-128-CBC(payload, key, IV = key, PKCS#7)
// A fresh key comes from RAND_bytes for every envelope and is never kept.
//
// Nothing here prints a key, a payload or a reply key.
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

/// A cryptographic step failed (a bad public key, a reply that is not
/// base64 or not whole blocks, a library failure). No envelope is made.
class EnvelopeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ZurbelEncrypt {
    static constexpr int keyLength = 16;

    /// The version-3 envelope of the payload under the key, the key wrapped
    /// with the envelope public key of the settings in force.
    static QByteArray encrypt(const QByteArray &payload, const QByteArray &key);
    static QByteArray encrypt(const QByteArray &payload, const QByteArray &key, const QString &publicKeyBase64);
    /// The key wrapped with RSA PKCS#1 v1.5 (one modulus-sized block).
    static QByteArray rsaEncrypt(const QByteArray &key);
    static QByteArray rsaEncrypt(const QByteArray &key, const QString &publicKeyBase64);
    /// AES-128-CBC with PKCS#7 padding, IV = key.
    static QByteArray aes128Encrypt(const QByteArray &payload, const QByteArray &key);
    /// AES-128-CBC decryption with IV = key; the padding stays in place.
    /// The input must be whole blocks.
    static QByteArray aes128Decrypt(const QByteArray &ciphertext, const QByteArray &key);
    /// 16 bytes from a cryptographically secure source.
    static QByteArray freshKey();
};

struct Zurbel {
    /// The envelope of the payload with a fresh key.
    static QByteArray encrypt(const QByteArray &payload);
    /// Characters 25 to 40 of the lower-case hexadecimal HMAC-SHA256 of the
    /// request body under the reply-key secret in force.
    static QString decryptKey(const QByteArray &requestBody);
    static QString decryptKey(const QByteArray &requestBody, const QString &secret);
    /// The reply read as base64 text and decrypted with AES-128-CBC, key
    /// and IV the reply key's character codes; padding left in place.
    static QByteArray decrypt(const QByteArray &replyBody, const QString &replyKey);
};
