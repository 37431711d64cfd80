#include "app/pc/home/upgrade_check.h"

#include "app/common/async.h"
#include "app/common/string_path_extension.h"
#include "app/pc/home/pc_operation.h"
#include "app/pc/pc_utility.h"
#include "app/pc/windows_registry_utility.h"
#include "app/transfer/message/json_read.h"
#include "app/utility/application.h"
#include "app/utility/release_upgrade/release_upgrade_config.h"
#include "app/utility/release_upgrade/release_upgrade_logic.h"

#include <QCborValue>
#include <QDebug>
#include <QFile>

#include <optional>

namespace {

struct Offer {
    QString md5;
    QString versionCode;
    QString address;
    qint64 fileSize = 0;
};

QCoro::Task<> check(UpgradeCheck::ShowAlert showAlert) {
    std::optional<Offer> offer;
    ReleaseUpgradeLogic::Success success = [&offer](QString md5, QString version, QString url, qint64 size) {
        offer = Offer{std::move(md5), std::move(version), std::move(url), size};
    };
    std::function<void()> failure = [] {};
    co_await ReleaseUpgradeLogic::releaseUpgradeDataTask(success, failure);
    if (!offer) {
        co_return;
    }
    const qint64 installed = co_await Application::ver();
    const std::optional<qint64> offered = JsonRead::parseDecimal(offer->versionCode);
    if (!offered) {
        co_return;
    }
    const bool available = co_await PcUtility::zipIsAvailable(offer->versionCode);
    if (available) {
        showAlert();
        co_return;
    }
    if (offer->address.isEmpty() || installed >= *offered) {
        co_return;
    }
    const QString path = co_await ReleaseUpgradeConfig::zipFilePath(offer->versionCode);
    auto done = std::make_shared<Promise<bool>>();
    std::function<void(bool)> onDone = [done](bool) { done->setValue(true); };
    std::function<void(QString)> onError = [done](QString) { done->setValue(false); };
    ReleaseUpgradeLogic::downloadFile(offer->address, path, onDone, onError, [](qint64, qint64) {}, offer->fileSize);
    SharedFuture<bool> downloaded = done->future();
    const bool complete = co_await downloaded;
    if (!complete) {
        co_return;
    }
    // Only a package that matches the offered MD5 is kept and announced.
    const bool verified = !offer->md5.isEmpty() && co_await ReleaseUpgradeLogic::verify(path, offer->md5);
    if (!verified) {
        QFile::remove(StringPathExtension::nativePath(path));
        qInfo().noquote() << "UpgradeCheck: the downloaded update package failed its check and was deleted";
        co_return;
    }
    co_await WindowsRegistryUtility::saveIntoRegistry(RegistryName::updateZipMd5, QCborValue(offer->md5));
    co_await WindowsRegistryUtility::saveIntoRegistry(RegistryName::updateZipPath, QCborValue(path));
    co_await WindowsRegistryUtility::saveIntoRegistry(RegistryName::updateZipVersion, QCborValue(*offered));
    showAlert();
}

} // namespace

QCoro::Task<> UpgradeCheck::checkUpgradeExe(ShowAlert showAlert) {
    if (!showAlert) {
        showAlert = [] { PcOperation::showUpdateAlert(); };
    }
    try {
        co_await check(std::move(showAlert));
    } catch (const std::exception &e) {
        qInfo().noquote() << "UpgradeCheck: no update:" << e.what();
    }
}

void UpgradeCheck::start() {
    detach(checkUpgradeExe(), QStringLiteral("UpgradeCheck checkUpgradeExe"));
}

void UpgradeCheck::executeInstall() {
    detach(PcUtility::decodeAndExecute(), QStringLiteral("PcUtility decodeAndExecute"));
}
