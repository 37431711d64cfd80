#include "app/utility/release_upgrade/release_upgrade_config.h"

#include "app/transfer/message/json_read.h"
#include "app/utility/application.h"
#include "app/utility/release_upgrade/release_upgrade.h"
#include "app/utility/shell.h"
#include "app/utility/user_directory.h"

#include <QDebug>
#include <QDir>

const QString ReleaseUpgradeConfig::requestPath = QStringLiteral("/talvo/v2/info/get");

QCoro::Task<qint64> ReleaseUpgradeConfig::apiVersion() {
    co_return 1;
}

QCoro::Task<qint64> ReleaseUpgradeConfig::osVersion() {
    const QString text = co_await Shell::osVersion();
    co_return _parseVerson(text);
}

QCoro::Task<qint64> ReleaseUpgradeConfig::screenWidth() {
    return Shell::screenWidth();
}

QCoro::Task<qint64> ReleaseUpgradeConfig::screenHeight() {
    return Shell::screenHeight();
}

QCoro::Task<QString> ReleaseUpgradeConfig::osType() {
    co_return QStringLiteral("windows");
}

QCoro::Task<QString> ReleaseUpgradeConfig::identityId() {
    return Application::borviId();
}

QCoro::Task<QString> ReleaseUpgradeConfig::appId() {
    co_return QStringLiteral("com.pellandor.app.pc");
}

QCoro::Task<QString> ReleaseUpgradeConfig::appVersion() {
    const qint64 ver = co_await Application::ver();
    co_return QString::number(ver);
}

QCoro::Task<QString> ReleaseUpgradeConfig::net() {
    co_return QStringLiteral("wifi");
}

QCoro::Task<QString> ReleaseUpgradeConfig::traceId() {
    co_return QString();
}

QCoro::Task<QString> ReleaseUpgradeConfig::country() {
    return Application::country();
}

QCoro::Task<QString> ReleaseUpgradeConfig::lang() {
    co_return QStringLiteral("en");
}

QCoro::Task<QString> ReleaseUpgradeConfig::lng() {
    co_return QString();
}

QCoro::Task<QString> ReleaseUpgradeConfig::lat() {
    co_return QString();
}

QCoro::Task<QString> ReleaseUpgradeConfig::borviId() {
    return Application::borviId();
}

QCoro::Task<QString> ReleaseUpgradeConfig::deviceId() {
    return Application::borviId();
}

QCoro::Task<ReleaseUpgradeConfig::Json> ReleaseUpgradeConfig::deviceBlock() {
    Json block = Json::object();
    block["country"] = (co_await country()).toStdString();
    block["lang"] = (co_await lang()).toStdString();
    block["lng"] = (co_await lng()).toStdString();
    block["lat"] = (co_await lat()).toStdString();
    block["borvi_id"] = (co_await borviId()).toStdString();
    block["device_id"] = (co_await deviceId()).toStdString();
    co_return block;
}

QCoro::Task<QString> ReleaseUpgradeConfig::s() {
    const Json block = co_await deviceBlock();
    const QByteArray envelope = ReleaseUpgrade::encrypt(transformRequestBody(block));
    co_return QString::fromLatin1(envelope.toBase64());
}

QByteArray ReleaseUpgradeConfig::transformRequestBody(const Json &map) {
    const std::string text = map.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

bool ReleaseUpgradeConfig::isVersionCodeText(const QString &version) {
    if (version.isEmpty() || version.size() > 10) {
        return false;
    }
    for (QChar c : version) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

QCoro::Task<QString> ReleaseUpgradeConfig::zipFilePath(QString version) {
    if (!isVersionCodeText(version)) {
        throw VersionTextError("the update's version code is not 1 to 10 decimal digits");
    }
    const QString folder = co_await WindowsUserDirectory::data();
    co_return folder + QStringLiteral("\\pellandor-update-") + version + QStringLiteral(".zip");
}

QCoro::Task<QString> ReleaseUpgradeConfig::exeFilePath(QString version) {
    if (!isVersionCodeText(version)) {
        throw VersionTextError("the update's version code is not 1 to 10 decimal digits");
    }
    // The product's paths are Windows texts; nativePath turns them back.
    QString temp = QDir::tempPath();
#ifndef Q_OS_WIN
    temp.replace(QLatin1Char('/'), QLatin1Char('\\'));
#else
    temp = QDir::toNativeSeparators(temp);
#endif
    if (temp.endsWith(QLatin1Char('\\'))) {
        temp.chop(1);
    }
    co_return temp + QStringLiteral("\\pellandor-update-") + version + QStringLiteral(".exe");
}

qint64 ReleaseUpgradeConfig::_parseVerson(const QString &text) {
    if (auto whole = JsonRead::parseDecimal(text)) {
        return *whole;
    }
    const QString major = text.section(QLatin1Char('.'), 0, 0);
    if (text.contains(QLatin1Char('.'))) {
        if (auto first = JsonRead::parseDecimal(major)) {
            return *first;
        }
    }
    qInfo().noquote() << "_parseValidVerson: Error osVer = " + text;
    return 0;
}
