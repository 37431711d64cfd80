#include "host/process/installation_settings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <openssl/rand.h>

#include <stdexcept>

namespace installation_settings {

QString dataFolder(const QString &localAppData) {
    return localAppData + QStringLiteral("/Pellandor Team/Pellandor");
}

QString freshPassphrase() {
    QString digits;
    while (digits.size() < 8) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1) {
            throw std::runtime_error("no secure random bytes");
        }
        if (byte >= 250) continue; // 250 = 25 * 10: keep every digit equally likely
        digits.append(QChar(u'0' + byte % 10));
    }
    return digits;
}

bool ensure(const QString &localAppData) {
    const QString folder = dataFolder(localAppData);
    const QString path = folder + QStringLiteral("/install.json");
    if (QFile::exists(path)) return true;
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "installation settings: cannot make the data folder" << folder;
        return false;
    }
    QJsonObject settings;
    try {
        settings.insert(QStringLiteral("hotspot_passphrase"), freshPassphrase());
    } catch (const std::exception &e) {
        qWarning().noquote() << "installation settings:" << e.what();
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "installation settings: cannot write" << path;
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(settings).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        qWarning().noquote() << "installation settings: cannot write" << path;
        return false;
    }
    return true;
}

} // namespace installation_settings
