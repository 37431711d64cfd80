#include "app/utility/release_upgrade/release_upgrade.h"

#include "app/common/string_path_extension.h"
#include "app/utility/cloud_control/zurbel.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

QByteArray ReleaseUpgradeEncrypt::encrypt(const QByteArray &payload, const QByteArray &key) {
    return ZurbelEncrypt::encrypt(payload, key);
}

QByteArray ReleaseUpgradeEncrypt::rsaEncrypt(const QByteArray &key) {
    return ZurbelEncrypt::rsaEncrypt(key);
}

QByteArray ReleaseUpgrade::encrypt(const QByteArray &payload) {
    return ReleaseUpgradeEncrypt::encrypt(payload, ZurbelEncrypt::freshKey());
}

QCoro::Task<std::optional<QString>> ReleaseUpgrade::fileMD5(QString path) {
    const QString native = StringPathExtension::nativePath(path);
    auto digest = [native]() -> std::optional<QString> {
        if (!QFileInfo(native).isFile()) {
            return std::nullopt;
        }
        QFile file(native);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        QCryptographicHash hash(QCryptographicHash::Md5);
        QByteArray block(1 << 16, Qt::Uninitialized);
        for (;;) {
            const qint64 n = file.read(block.data(), block.size());
            if (n < 0) {
                return std::nullopt;
            }
            if (n == 0) {
                break;
            }
            hash.addData(QByteArrayView(block.constData(), n));
        }
        return QString::fromLatin1(hash.result().toHex());
    };
    QFuture<std::optional<QString>> job = QtConcurrent::run(digest);
    co_return co_await job;
}
