#include "app/main/main_window_setup.h"

#include "app/analytics/src/analytics.h"
#include "app/base/absolute_path.h"
#include "app/common/async.h"
#include "app/database/controller/database_controller.h"
#include "app/download_database/controller/pc_database_controller.h"
#include "app/pc/home/home_page_hooks.h"
#include "app/pc/home/home_phone_link.h"
#include "app/pc/home/upgrade_check.h"
#include "app/service/transfer_connect_service.h"
#include "app/pc/windows_registry_utility.h"
#include "app/utility/analytics/statistics.h"
#include "app/utility/cloud_control/cloud_control.h"
#include "app/utility/user_directory.h"

#include <QDateTime>
#include <QDebug>

#include <optional>

namespace {

QString &lastReceiveFolder() {
    static QString folder;
    return folder;
}

void report(HomeStatistic statistic, const QString &path) {
    switch (statistic) {
    case HomeStatistic::homePageIn: Statistics::homePageIn(); break;
    case HomeStatistic::homePageOut: Statistics::homePageOut(); break;
    case HomeStatistic::qrcodePageIn: Statistics::qrcodePageIn(); break;
    case HomeStatistic::qrcodePageOut: Statistics::qrcodePageOut(); break;
    case HomeStatistic::transferPageIn: Statistics::transferPageIn(); break;
    case HomeStatistic::historyPageIn: Statistics::historyPageIn(); break;
    case HomeStatistic::historyPageOut: Statistics::historyPageOut(); break;
    case HomeStatistic::homeClickTransfer: Statistics::homeClickTransfer(); break;
    case HomeStatistic::homeClickHistory: Statistics::homeClickHistory(); break;
    case HomeStatistic::homeClickSetting: Statistics::homeClickSetting(); break;
    case HomeStatistic::settingClick: Statistics::settingClick(path); break;
    case HomeStatistic::settingPageIn: Statistics::settingPageIn(); break;
    case HomeStatistic::settingPageOut: Statistics::settingPageOut(); break;
    case HomeStatistic::homeClickDownload: Statistics::homeClickDownload(); break;
    case HomeStatistic::transferPageOut: Statistics::transferPageOut(); break;
    }
}

// Until the connection service holds the shared document factory, the
// folder is kept here; the factory's own setter takes its place then.
QCoro::Task<std::function<void(QString)>> documentFactoryFileFolder() {
    const std::shared_ptr<DocumentFactory> factory = co_await TransferConnectService::shared().documentFactoryFuture();
    co_return [factory](QString folder) {
        qInfo().noquote() << "MainWindowSetup: the receive folder is now" << folder;
        lastReceiveFolder() = folder;
        if (factory) {
            factory->setFileDirPath(std::move(folder));
        }
    };
}

} // namespace

QCoro::Task<> MainWindowSetup::run() {
    // (a) to (d): each awaited before the next.
    co_await setupCommon();
    {
        const QString folder = co_await WindowsUserDirectory::data();
        co_await DatabaseController::setupWindows(folder + QStringLiteral("\\pellandor.db"));
    }
    {
        const QString folder = co_await WindowsUserDirectory::data();
        co_await PCDatabaseController::setup(folder + QStringLiteral("\\downloader.db"));
    }
    {
        const QString folder = co_await WindowsUserDirectory::data();
        co_await Analytics::setup(folder);
    }
    installHomePageHooks();

    // (e) to (g): started in this order, none awaited.
    detach(CloudControl::shared().setup({QStringLiteral("basics")}), QStringLiteral("CloudControl setup"));
    detach(fireLaunchEvent(), QStringLiteral("MainWindowSetup fireLaunchEvent"));
    registerServlets();
}

QCoro::Task<> MainWindowSetup::setupCommon() {
    co_await AbsolutePath::setup();
}

QCoro::Task<> MainWindowSetup::fireLaunchEvent(EventSender send) {
    qint64 count = co_await WindowsRegistryUtility::get<qint64>(RegistryName::launchCount, 0);
    count += 1;
    std::optional<qint64> first =
        co_await WindowsRegistryUtility::get<std::optional<qint64>>(RegistryName::launchFirstTime, std::nullopt);
    co_await WindowsRegistryUtility::saveIntoRegistry(RegistryName::launchCount, QCborValue(count));
    if (!first) {
        first = QDateTime::currentMSecsSinceEpoch();
        co_await WindowsRegistryUtility::saveIntoRegistry(RegistryName::launchFirstTime, QCborValue(*first));
    }
    Json parameters = Json::object();
    parameters["portal"] = "share_fm_launcher";
    parameters["times"] = count;
    parameters["first_time"] = *first;
    if (send) send(QStringLiteral("UF_PortalInfo"), parameters);
}

void MainWindowSetup::sendEvent(const QString &name, const Json &parameters) {
    try {
        Analytics::event(name, parameters);
    } catch (const std::exception &e) {
        qInfo().noquote() << "MainWindowSetup: event" << name << "dropped:" << e.what();
    }
}

void MainWindowSetup::installHomePageHooks() {
    HomePageHooks &hooks = HomePageHooks::defaults();
    hooks.event = [](const QString &name, const nlohmann::ordered_json &parameters) { sendEvent(name, parameters); };
    hooks.statistic = [](HomeStatistic statistic, const QString &path) {
        try {
            report(statistic, path);
        } catch (const std::exception &e) {
            qInfo().noquote() << "MainWindowSetup: statistic dropped:" << e.what();
        }
    };
    hooks.documentFactoryFileFolder = [] { return documentFactoryFileFolder(); };
    hooks.documentFactory = []() -> QCoro::Task<std::shared_ptr<DocumentFactory>> {
        std::shared_ptr<DocumentFactory> factory = co_await TransferConnectService::shared().documentFactoryFuture();
        co_return factory;
    };
    hooks.phoneLink = std::make_shared<const PhoneLinkServices>(PhoneLinkServices::product());
    hooks.checkUpgradeExe = [] { UpgradeCheck::start(); };
    hooks.executeInstall = [] { UpgradeCheck::executeInstall(); };
}

QString MainWindowSetup::receiveFolder() {
    return lastReceiveFolder();
}
