#include "app/utility/ssid_algorithm.h"

#include <QDebug>
#include <QRandomGenerator>

const QString SsidHelper::alphabet =
    QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");

SsidHelper::SsidHelper()
    : SsidHelper([](int bound) { return int(QRandomGenerator::global()->bounded(bound)); }) {}

SsidHelper::SsidHelper(RandomSource random) : _random(std::move(random)) {}

QString SsidHelper::generateSsid(const QString &computerName) const {
    return generateHotspotSSID(QStringLiteral("E"), generateRandom(), computerName);
}

QString SsidHelper::generateHotspotSSID(const QString &prefix, const QString &random,
                                        const QString &computerName) const {
    return prefix + random + QStringLiteral("-") + QString::fromLatin1(computerName.toUtf8().toBase64());
}

QString SsidHelper::generateRandom() const {
    const int r = randomInt(65535);
    const int n = (r & 0x1FF) | 0x1A000;
    const int d2 = (n / 3844) % 62;
    const int d1 = (n / 62) % 62;
    const int d0 = n % 62;
    qInfo().noquote() << QStringLiteral("SsidHelper encode->randomIndex1=%1, randomIndex2=%2, randomIndex3=%3, randomEncode=%4")
                             .arg(d2)
                             .arg(d1)
                             .arg(d0)
                             .arg(n);
    return QString(alphabet.at(d2)) + alphabet.at(d1) + alphabet.at(d0) + randomString(1);
}

QString SsidHelper::randomString(int count) const {
    QString out;
    for (int i = 0; i < count; ++i) {
        out.append(alphabet.at(1 + _random(60)));
    }
    return out;
}

int SsidHelper::randomInt(int limit) const {
    return _random(limit - 1) + 1;
}
