#include "app/utility/hittest.h"

QString toString(PlatformWindowsHitTestCode code) {
    switch (code) {
    case PlatformWindowsHitTestCode::HTNOWHERE:
        return QStringLiteral("PlatformWindowsHitTestCode.HTNOWHERE");
    case PlatformWindowsHitTestCode::HTCLIENT:
        return QStringLiteral("PlatformWindowsHitTestCode.HTCLIENT");
    case PlatformWindowsHitTestCode::HTCAPTION:
        return QStringLiteral("PlatformWindowsHitTestCode.HTCAPTION");
    }
    return QStringLiteral("PlatformWindowsHitTestCode.%1").arg(int(code));
}

QCborMap PlatformWindowsHitTestItem::asMap() const {
    QCborMap map;
    map.insert(QStringLiteral("type"), type);
    map.insert(QStringLiteral("code"), qint64(code));
    map.insert(QStringLiteral("x"), double(x));
    map.insert(QStringLiteral("y"), double(y));
    map.insert(QStringLiteral("width"), double(width));
    map.insert(QStringLiteral("height"), double(height));
    return map;
}
