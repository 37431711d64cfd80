#include "app/analytics/src/utils/zurbel.h"

#include "app/utility/cloud_control/zurbel.h"

#include <zlib.h>

namespace borvi {

QByteArray gzip(const QByteArray &payload) {
    z_stream z{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw CompressionError("deflateInit2 failed");
    }
    QByteArray out(qsizetype(deflateBound(&z, uLong(payload.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(payload.constData()));
    z.avail_in = uInt(payload.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        throw CompressionError("deflate failed");
    }
    out.truncate(qsizetype(produced));
    return out;
}

QByteArray gunzip(const QByteArray &compressed, qsizetype limit) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        throw CompressionError("inflateInit2 failed");
    }
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    z.avail_in = uInt(compressed.size());
    QByteArray out;
    char block[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(block);
        z.avail_out = sizeof block;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            throw CompressionError("not a gzip stream");
        }
        out.append(block, qsizetype(sizeof block - z.avail_out));
        if (out.size() > limit) {
            inflateEnd(&z);
            throw CompressionError("gzip content too large");
        }
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw CompressionError("truncated gzip stream");
        }
    }
    inflateEnd(&z);
    return out;
}

QByteArray ZurbelEncrypt::encrypt(const QByteArray &payload, const QByteArray &key) {
    return ::ZurbelEncrypt::encrypt(gzip(payload), key);
}

QByteArray ZurbelEncrypt::rsaEncrypt(const QByteArray &key) {
    return ::ZurbelEncrypt::rsaEncrypt(key);
}

QByteArray Zurbel::encrypt(const QByteArray &payload) {
    return ZurbelEncrypt::encrypt(payload, ::ZurbelEncrypt::freshKey());
}

} // namespace borvi
