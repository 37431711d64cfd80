#include "app/transfer_pc_ui/src/page/gate/dropped_path.h"

#include <QUrl>

QString droppedAddressToWindowsPath(const QString &address) {
    QString path = address;
    // The path part of a full address: what follows "scheme://authority".
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1) {
        path = url.path(QUrl::FullyEncoded);
    }
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QUrl::fromPercentEncoding(path.toUtf8());
}

QStringList droppedAddressesToWindowsPaths(const QStringList &addresses) {
    QStringList paths;
    paths.reserve(addresses.size());
    for (const QString &address : addresses) {
        paths.append(droppedAddressToWindowsPath(address));
    }
    return paths;
}
