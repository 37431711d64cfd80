// The self-update client's own entry to the request envelope, and the
// checksum of a stored package.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

struct ReleaseUpgradeEncrypt {
    static QByteArray encrypt(const QByteArray &payload, const QByteArray &key);
    static QByteArray rsaEncrypt(const QByteArray &key);
};

struct ReleaseUpgrade {
    /// The envelope of the payload with a fresh key.
    static QByteArray encrypt(const QByteArray &payload);
    /// The file's MD5 as 32 lower-case hexadecimal digits; none when the
    /// file is missing or cannot be read. The path is a product path text.
    static QCoro::Task<std::optional<QString>> fileMD5(QString path);
};
