#include "app/common/encrypt.h"

#include <QCryptographicHash>

namespace Encrypt {

QString getMd5(const QString &text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex());
}

} // namespace Encrypt
