// The main window's side of pairing and linking a phone: at start it opens
// the hotspot (or falls back to the PC's address on its network), makes the
// pairing payload, starts the file server, the discovery responder and the
// connection service, adopts each ordinary transfer link, and keeps the link
// state the title bar and the transfer page show (linked, dropped, waiting).
//
// Everything it needs of the transfer engine and the host goes through
// PhoneLinkServices, so tests drive it with fakes; product() joins the real
// parts.
#pragma once

#include "app/transfer/airdrop/ad_user.h"
#include "app/transfer/airdrop/discovery.h"
#include "app/transfer/api/transfer_enums.h"
#include "app/utility/ssid_generator.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AndroidTransferController;
class HomePageController;

struct PhoneLinkServices {
    using TransferHandler = std::function<void(std::shared_ptr<AndroidTransferController>)>;

    /// A fresh generator of the hotspot's name and pass phrase per start.
    std::function<std::unique_ptr<SsidGenerator>()> makeSsidGenerator;
    /// Opens the hotspot: the name and pass phrase it opened with, or none.
    std::function<QCoro::Task<std::optional<QMap<QString, QString>>>(QString ssid, QString passphrase)> startWifi;
    /// The PC's addresses in the host's order.
    std::function<QCoro::Task<QStringList>()> ipAddressList;
    /// The Wi-Fi network the PC is connected to, if any.
    std::function<QCoro::Task<std::optional<QString>>()> firstConnectedSSID;

    std::function<QCoro::Task<>()> startFileServer;
    std::function<QCoro::Task<>()> closeFileServer;
    /// 0 while not bound.
    std::function<int()> fileServerPort;
    /// This PC's user for a local address.
    std::function<QCoro::Task<ADUser>(QString address)> makeUser;
    std::function<QCoro::Task<>(Discovery::Provider provider)> startDiscovery;

    /// The connection service: the handler of ordinary transfer links,
    /// start, stop, and the reset of its links (nothing while it has no
    /// server connection).
    std::function<void(TransferHandler handler)> registerTransferHandler;
    std::function<QCoro::Task<>()> startConnectService;
    std::function<QCoro::Task<>()> stopConnectService;
    std::function<QCoro::Task<>()> resetConnections;

    /// The usage event of an adopted link (the time noted when it arrived).
    std::function<void(bool ok, qint64 startMs)> connectResult;

    /// The pause on the blank page before a new transfer page (the old one
    /// is taken down meanwhile), and the one before the QR page comes back
    /// after a reconnect.
    std::chrono::milliseconds blankPagePause{1};
    std::chrono::milliseconds reconnectPause{100};

    /// The product's parts: the host's hotspot and addresses, the shared
    /// file server, discovery and connection service, the statistics.
    static PhoneLinkServices product();
};

class HomePhoneLink : public QObject {
public:
    /// Works on `home` (its parent) for the life of the main window.
    HomePhoneLink(HomePageController &home, PhoneLinkServices services);
    ~HomePhoneLink() override;

    /// The hotspot or IP mode, the payload, the file server and discovery;
    /// rebuilds "qrcodeId" and "backupId" at its end. A failing step ends it.
    QCoro::Task<> init();
    /// `init`, then the connection service (not waited for).
    QCoro::Task<> initAndConnect();
    /// The QR page's Reload: `init` again, not waited for.
    void reload();
    /// Registers the link handler and starts the service (not waited for).
    void _startConnectService();
    QCoro::Task<> _stopConnectService();

    /// The handler the connection service calls with each ordinary link.
    QCoro::Task<> onTransferLink(std::shared_ptr<AndroidTransferController> controller);
    /// An ordinary link the backup page accepted.
    QCoro::Task<> jumpToTransferGatePageFromBackup(std::shared_ptr<AndroidTransferController> controller);
    /// Only notConnected counts: the link dropped.
    void onConnectionChanged(ADConnectionState state);
    /// Drops the link; the QR page comes back after the pause.
    QCoro::Task<> reconnect();
    /// Closes the adopted link when there is one (the window closes).
    void closeTransferController();

    /// The backup page's payload: "" for "", an unparsable text unchanged,
    /// "" without a "t" pair, else "t" set to "5", the rest as it was.
    static QString backupWifiUri(const QString &wifiUri);

    const std::shared_ptr<AndroidTransferController> &transferController() const { return _transferController; }

    /// The console lines of a start.
    static const QString initLine;        // "HomeController init: ssidname = "
    static const QString wifiSuccessLine; // "HomeController init: startWifiSuccess ssidname = "
    static const QString wifiFailureLine; // "HomeController init: startWifiFailure"

private:
    /// Steps 4 to 7 of adopting a link; `hopPages` are the pages left over
    /// the blank page, `tabPages` those that also move the side bar.
    QCoro::Task<> adopt(std::shared_ptr<AndroidTransferController> controller, int lastHopPage);
    QCoro::Task<> pause(std::chrono::milliseconds duration);

    HomePageController &_home;
    PhoneLinkServices _services;
    std::shared_ptr<AndroidTransferController> _transferController;
};
