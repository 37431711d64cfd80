// The analytics package's envelope: the payload is compressed with gzip
// (level 6, standard header) and then put into the request envelope.
#pragma once

#include <QByteArray>

#include <stdexcept>

namespace borvi {

/// zlib refused the payload.
class CompressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray gzip(const QByteArray &payload);
/// Back from gzip (tests and the fake collector); fails on anything else
/// or beyond `limit` bytes.
QByteArray gunzip(const QByteArray &compressed, qsizetype limit = 64 * 1024 * 1024);

struct ZurbelEncrypt {
    static QByteArray encrypt(const QByteArray &payload, const QByteArray &key);
    static QByteArray rsaEncrypt(const QByteArray &key);
};

struct Zurbel {
    /// gzip, then the envelope with a fresh key.
    static QByteArray encrypt(const QByteArray &payload);
};

} // namespace borvi
