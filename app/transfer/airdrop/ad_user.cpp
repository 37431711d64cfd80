#include "app/transfer/airdrop/ad_user.h"

#include "app/transfer/message/json_read.h"

#include <QDebug>

ADUser ADUser::fromMessage(const UserPresenceMessage &m) {
    ADUser user;
    user.id = m.from();
    user.ip = m.ip;
    user.httpPort = m.port;
    user.deviceModel = m.deviceModel;
    user.osType = m.osType;
    user.osVer = QString::number(m.osVer);
    user.deviceCategory = m.deviceCategory;
    user.releaseChannel = m.releaseChannel;
    user.status = m.status ? userStatusName(*m.status) : QString();
    user.screenWidth = m.screenWidth;
    user.screenHeight = m.screenHeight;
    user.appId = m.appId;
    user.appVer = m.appVer;
    user.userName = m.userName;
    user.userIcon = m.userIcon;
    user.features = m.features;
    user.extraInfo = m.extraInfo;
    return user;
}

UserPresenceMessage ADUser::presenceMessage(const QString &port, const PresenceOptions &options) const {
    UserPresenceMessage m(id, options.to);
    m.ip = ip;
    m.osType = osType;
    m.status = options.status ? *options.status : userStatus();
    m.presence = true;
    m.forceResponse = true;
    m.nickname = userName;
    m.userName = userName;
    m.osVer = _parseValidVerson();
    m.port = port;
    m.features = options.features ? *options.features : features;
    m.screenHeight = screenHeight;
    m.screenWidth = screenWidth;
    m.userIcon = userIcon;
    m.appId = appId;
    m.releaseChannel = releaseChannel;
    m.deviceCategory = deviceCategory;
    m.deviceModel = deviceModel;
    m.appVer = appVer;
    m.extraInfo = extraInfo;
    return m;
}

UserStatus ADUser::userStatus() const { return userStatusFromName(status).value_or(UserStatus::IDLE); }

qint64 ADUser::_parseValidVerson() const {
    if (const auto whole = JsonRead::parseDecimal(osVer)) {
        return *whole;
    }
    QString withoutPoints = osVer;
    withoutPoints.remove(QLatin1Char('.'));
    if (const auto joined = JsonRead::parseDecimal(withoutPoints)) {
        return *joined;
    }
    qInfo().noquote() << QStringLiteral("_parseValidVerson: Error osVer = ") + osVer;
    return 0;
}
