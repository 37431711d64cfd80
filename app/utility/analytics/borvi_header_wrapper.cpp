#include "app/utility/analytics/borvi_header_wrapper.h"

#include "app/transfer/api/uuid.h"
#include "app/utility/application.h"
#include "app/utility/service_settings.h"
#include "app/utility/shell.h"

#include <QDateTime>

QString BorviHeaderWrapper::compactId() {
    return uuid().toUpper().remove(QLatin1Char('-'));
}

qint64 BorviHeaderWrapper::timeZoneOffset() {
    return qint64(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
}

QCoro::Task<BorviHeader> BorviHeaderWrapper::toBorviHeader() {
    BorviHeader h;
    h.androidId = QString();
    h.osVer = co_await Shell::osVersion();
    h.deviceModel = QStringLiteral("pc");
    h.appVerName = co_await Application::verName();
    h.appVerCode = co_await Application::ver();
    h.appId = QStringLiteral("com.pellandor.app.pc");
    h.borviId = co_await Application::borviId();
    h.ndId = co_await Application::borviId();
    const qint64 width = co_await Shell::screenWidth();
    const qint64 height = co_await Shell::screenHeight();
    h.resolution = QString::number(width) + QLatin1Char('x') + QString::number(height);
    h.releaseChannel = co_await Shell::releaseChannel();
    h.manufacture = QString();
    h.pid = compactId();
    h.deviceId = co_await Application::borviId();
    h.deviceIdType = QStringLiteral("uuid");
    h.language = QStringLiteral("en");
    h.country = co_await Application::country();
    h.carrier = QString();
    const ServiceSettings settings = co_await ServiceSettings::get();
    h.appToken = settings.analyticsAppToken;
    h.timeZone = timeZoneOffset();
    h.commitId = compactId();
    h.promotionChannel = co_await Shell::promotionChannel();
    co_return h;
}
