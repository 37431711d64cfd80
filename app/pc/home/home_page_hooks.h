// Where the main window's controller reaches parts of the product that stand
// beside it: the usage statistics, the phone link and its connection
// service, the transfer engine's document factory, the download manager and
// the self-update. Each hook has a default that does nothing (or completes
// at once), so the window runs before those parts are joined to it; the
// start-up replaces the defaults with set() once they exist.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

/// The main window's usage statistics, one value per report (the names of
/// the statistics operations of the interface).
enum class HomeStatistic {
    homePageIn,
    homePageOut,
    qrcodePageIn,
    qrcodePageOut,
    transferPageIn,
    historyPageIn,
    historyPageOut,
    homeClickTransfer,
    homeClickHistory,
    homeClickSetting,
    settingClick, // with the click path
    settingPageIn,
    settingPageOut,
    homeClickDownload, // the side bar's app button
    transferPageOut,
};

struct PhoneLinkServices;
class DocumentFactory;

struct HomePageHooks {
    /// A custom usage event (name, parameters in order).
    std::function<void(const QString &name, const nlohmann::ordered_json &parameters)> event;
    /// One statistics report; the text is the click path of settingClick,
    /// empty otherwise.
    std::function<void(HomeStatistic statistic, const QString &path)> statistic;

    /// Stops the connection service (completes when it has stopped); also
    /// before the backup page takes the service over, and when the window
    /// closes.
    std::function<QCoro::Task<>()> stopConnectService;
    /// Registers the transfer link's handler and starts the connection
    /// service (not waited for).
    std::function<void()> startConnectService;
    /// Starts the pairing and the phone link after the first frame.
    std::function<void()> initAndConnect;
    /// The QR page's Reload: the pairing starts again (not waited for); it
    /// rebuilds the QR page when it ends.
    std::function<void()> reload;
    /// Closes the transfer link's controller when one is held.
    std::function<void()> closeTransferController;
    /// Told of every state change of the transfer link (true: connected).
    std::function<void(bool connected)> connectionChanged;
    /// Drops the link and shows the pairing page again.
    std::function<void()> reconnect;

    /// When set, the controller runs the phone link itself over these
    /// parts, and the seven phone-link hooks above (connection service
    /// stop/start, initAndConnect, reload, closeTransferController,
    /// connectionChanged, reconnect) go to it.
    std::shared_ptr<const PhoneLinkServices> phoneLink;

    /// Awaits the connection service's document factory and gives the call
    /// that sets its file folder (none while there is no factory).
    std::function<QCoro::Task<std::function<void(QString)>>()> documentFactoryFileFolder;

    /// Awaits the connection service's document factory (the history page
    /// is shown once it has come; none: never).
    std::function<QCoro::Task<std::shared_ptr<DocumentFactory>>()> documentFactory;

    /// The download manager's "completed list" flag.
    std::function<void(bool completePage)> setDownloadCompletePage;

    /// The update check at start (not waited for).
    std::function<void()> checkUpgradeExe;
    /// Unpacks the stored update package and runs its installer.
    std::function<void()> executeInstall;

    /// The hooks new controllers are made with.
    static HomePageHooks &defaults();
    /// Every hook not set here does nothing (or completes at once).
    static HomePageHooks withFallbacks(HomePageHooks hooks);
};
