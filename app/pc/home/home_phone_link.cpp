#include "app/pc/home/home_phone_link.h"

#include "app/transfer_pc_ui/src/page/gate/android_transfer_gate_link.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"

#include "app/common/async.h"
#include "app/pc/home/home_page_controller.h"
#include "app/pc/pc_utility.h"
#include "app/service/transfer_connect_service.h"
#include "app/transfer/socket/socket_transfer_controller.h"
#include "app/transfer/webserver/web_file_server.h"
#include "app/utility/analytics/statistics.h"
#include "app/utility/application.h"
#include "app/utility/shell.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

const QString HomePhoneLink::initLine = QStringLiteral("HomeController init: ssidname = ");
const QString HomePhoneLink::wifiSuccessLine = QStringLiteral("HomeController init: startWifiSuccess ssidname = ");
const QString HomePhoneLink::wifiFailureLine = QStringLiteral("HomeController init: startWifiFailure");

namespace {

const QString kQrcodeId = QStringLiteral("qrcodeId");
const QString kBackupId = QStringLiteral("backupId");
const QString kTopBarId = QStringLiteral("topBarId");
const QString kLeftBarId = QStringLiteral("leftBarId");
const QString kTransferId = QStringLiteral("transferId");

// The presence this PC answers a probe with. The functions come by value:
// a later start replaces the provider while an answer may still be made.
QCoro::Task<UserPresenceMessage> presenceFor(std::function<QCoro::Task<ADUser>(QString)> makeUser,
                                             std::function<int()> port, QString localAddress, QString askerId) {
    const ADUser user = co_await makeUser(localAddress);
    ADUser::PresenceOptions options;
    options.to = askerId;
    co_return user.presenceMessage(QString::number(port()), options);
}

QCoro::Task<> restartFileServer(std::function<QCoro::Task<>()> close, std::function<QCoro::Task<>()> start) {
    co_await close();
    co_await start();
}

} // namespace

HomePhoneLink::HomePhoneLink(HomePageController &home, PhoneLinkServices services)
    : QObject(&home), _home(home), _services(std::move(services)) {
    // The transfer page made for an adopted link takes that link's
    // controller; a page made without one works without a link.
    QPointer<HomePhoneLink> self(this);
    TransferGatePageState::linkProvider = [self]() -> std::shared_ptr<TransferGateLink> {
        if (!self || !self->_transferController) {
            return nullptr;
        }
        return std::make_shared<AndroidTransferGateLink>(self->_transferController);
    };
}

HomePhoneLink::~HomePhoneLink() = default;

QCoro::Task<> HomePhoneLink::pause(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    Promise<void> ended;
    auto waited = ended.future();
    QObject::connect(&timer, &QTimer::timeout, [&ended] { ended.setValue(); });
    timer.start(duration);
    co_await waited;
}

// --- pairing -------------------------------------------------------------------------

QCoro::Task<> HomePhoneLink::init() {
    QPointer<HomePhoneLink> self(this);
    const std::shared_ptr<SsidGenerator> generator = _services.makeSsidGenerator();
    QString ssid = co_await generator->generateSsid();
    if (!self) co_return;
    _home.setSsid(ssid);
    QString passphrase = co_await generator->generatePassword();
    if (!self) co_return;
    qInfo().noquote() << initLine + ssid;

    bool rebuilt = false;
    auto rebuild = [this, &rebuilt] {
        rebuilt = true;
        _home.setBackupWifiUri(backupWifiUri(_home.wifiUri()));
        _home.update({kQrcodeId, kBackupId});
    };
    try {
        const std::optional<QMap<QString, QString>> opened = co_await _services.startWifi(ssid, passphrase);
        if (!self) co_return;
        if (opened) {
            // The host's own name and pass phrase, not the generated ones.
            ssid = opened->value(QStringLiteral("ssid"));
            passphrase = opened->value(QStringLiteral("passphrase"));
            _home.setSsid(ssid);
            _home.setWifiUri(PcUtility::wifiUri(ssid, passphrase));
            qInfo().noquote() << wifiSuccessLine + ssid;
        } else {
            qInfo().noquote() << wifiFailureLine;
            const QStringList addresses = co_await _services.ipAddressList();
            if (!self) co_return;
            if (!addresses.isEmpty()) {
                _home.setIpMode(true);
                const std::optional<QString> network = co_await _services.firstConnectedSSID();
                if (!self) co_return;
                ssid = network.value_or(QString());
                _home.setSsid(ssid);
                const QString address = addresses.size() >= 2 ? addresses.at(1) : addresses.at(0);
                _home.setWifiUri(PcUtility::wifiUriInIpMode(ssid, address));
            }
        }
        passphrase.fill(QChar(0));
        passphrase.clear();
        if (_home.wifiUri().isEmpty()) {
            _home.setNoNetwork(true);
        }

        co_await _services.startFileServer();
        if (!self) co_return;
        std::function<QCoro::Task<ADUser>(QString)> makeUser = _services.makeUser;
        std::function<int()> port = _services.fileServerPort;
        Discovery::Provider provider = [makeUser, port](QString localAddress, QString askerId) {
            return presenceFor(makeUser, port, std::move(localAddress), std::move(askerId));
        };
        co_await _services.startDiscovery(std::move(provider));
        if (!self) co_return;
        rebuild();
    } catch (...) {
        // The page shows what the fields hold, also when a step failed.
        if (self && !rebuilt) {
            rebuild();
        }
        throw;
    }
}

QCoro::Task<> HomePhoneLink::initAndConnect() {
    QPointer<HomePhoneLink> self(this);
    co_await init();
    if (self) {
        _startConnectService();
    }
}

void HomePhoneLink::reload() {
    detach(init(), QStringLiteral("HomeController reload"));
}

// --- connection service -------------------------------------------------------------------

void HomePhoneLink::_startConnectService() {
    QPointer<HomePhoneLink> self(this);
    _services.registerTransferHandler([self](std::shared_ptr<AndroidTransferController> controller) {
        if (self) {
            detach(self->onTransferLink(std::move(controller)), QStringLiteral("HomeController transfer link"));
        }
    });
    detach(_services.startConnectService(), QStringLiteral("HomeController start the connection service"));
}

QCoro::Task<> HomePhoneLink::_stopConnectService() {
    return _services.stopConnectService();
}

// --- links -----------------------------------------------------------------------------------

QCoro::Task<> HomePhoneLink::onTransferLink(std::shared_ptr<AndroidTransferController> controller) {
    QPointer<HomePhoneLink> self(this);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    co_await _services.startFileServer();
    if (!self) co_return;
    _services.connectResult(controller != nullptr, start);
    co_await adopt(std::move(controller), HomePageController::downloadListPage);
}

QCoro::Task<> HomePhoneLink::jumpToTransferGatePageFromBackup(std::shared_ptr<AndroidTransferController> controller) {
    return adopt(std::move(controller), HomePageController::backupPage);
}

QCoro::Task<> HomePhoneLink::adopt(std::shared_ptr<AndroidTransferController> controller, int lastHopPage) {
    QPointer<HomePhoneLink> self(this);
    QString name;
    if (controller && controller->remoteUser()) {
        name = controller->remoteUser()->userName;
    }
    _transferController = std::move(controller);
    _home.setConnected(true);
    _home.setPeerName(name);
    _home.setUpdateKeepAlive(false);
    _home.setDisconnected(false);
    const int page = _home.pageIndex();
    if (page >= HomePageController::transferPage && page <= lastHopPage) {
        if (page >= HomePageController::downloadHomePage) {
            _home.setTabIndex(HomePageController::transferTab);
            _home.update({kLeftBarId});
        }
        _home.jumpToBlankPage();
        co_await pause(_services.blankPagePause);
        if (!self) co_return;
    }
    // The transfer page is the page shown from now on: it takes drops.
    _home.setShowGate(true);
    _home.jumpToTransferGatePage();
    _home.update({kTransferId, kTopBarId});
    _home.setUpdateKeepAlive(true);
}

void HomePhoneLink::onConnectionChanged(ADConnectionState state) {
    if (state != ADConnectionState::notConnected) {
        return;
    }
    // The controller and the name stay: red dot, disconnected transfer page.
    _home.setDisconnected(true);
    _home.setConnected(false);
    detach(_services.resetConnections(), QStringLiteral("HomeController reset the links"));
    detach(restartFileServer(_services.closeFileServer, _services.startFileServer),
           QStringLiteral("HomeController restart the file server"));
    _home.update({kTopBarId, kTransferId});
}

QCoro::Task<> HomePhoneLink::reconnect() {
    QPointer<HomePhoneLink> self(this);
    _home.setConnected(false);
    detach(_services.resetConnections(), QStringLiteral("HomeController reset the links"));
    _transferController.reset();
    _home.setPeerName(QString());
    _home.setDisconnected(false);
    _home.setUpdateKeepAlive(false);
    _home.setShowGate(false);
    co_await pause(_services.reconnectPause);
    if (!self) co_return;
    _home.statistic(HomeStatistic::transferPageOut);
    _home.statistic(HomeStatistic::qrcodePageIn);
    _home.jumpToQrcodePage();
    _home.update({kTopBarId, kTransferId});
    _home.setUpdateKeepAlive(true);
}

void HomePhoneLink::closeTransferController() {
    if (_transferController) {
        detach(_transferController->close(), QStringLiteral("HomeController close the link"));
    }
}

// --- backup payload ------------------------------------------------------------------------------

QString HomePhoneLink::backupWifiUri(const QString &wifiUri) {
    if (wifiUri.isEmpty()) {
        return QString();
    }
    const QUrl url(wifiUri, QUrl::StrictMode);
    if (!url.isValid()) {
        return wifiUri;
    }
    if (!QUrlQuery(url).hasQueryItem(QStringLiteral("t"))) {
        return QString();
    }
    // The pairs stay in place and keep their encoding; only "t" changes.
    const qsizetype question = wifiUri.indexOf(QLatin1Char('?'));
    const qsizetype hash = wifiUri.indexOf(QLatin1Char('#'), question);
    const QString query = wifiUri.mid(question + 1, hash < 0 ? -1 : hash - question - 1);
    QStringList pairs = query.split(QLatin1Char('&'));
    for (QString &pair : pairs) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        if (QUrl::fromPercentEncoding(key.toUtf8()) == QLatin1String("t")) {
            pair = QStringLiteral("t=5");
        }
    }
    return wifiUri.left(question + 1) + pairs.join(QLatin1Char('&')) + (hash < 0 ? QString() : wifiUri.mid(hash));
}

// --- the product's parts ---------------------------------------------------------------------------

namespace {

QCoro::Task<> startWebFileServer() {
    co_await WebFileServer::shared().start();
}

QCoro::Task<> closeWebFileServer() {
    co_await WebFileServer::shared().close();
}

QCoro::Task<> startDiscoveryService(Discovery::Provider provider) {
    co_await Discovery::shared().startService(std::move(provider));
}

QCoro::Task<> startService() {
    co_await TransferConnectService::shared().start();
}

QCoro::Task<> stopService() {
    co_await TransferConnectService::shared().stop();
}

QCoro::Task<> resetService() {
    if (ServerConnection *connection = TransferConnectService::shared().serverConnection()) {
        co_await connection->reset();
    }
}

QCoro::Task<ADUser> makeLocalUser(QString address) {
    co_return co_await Application::makeUser(std::move(address));
}

} // namespace

PhoneLinkServices PhoneLinkServices::product() {
    PhoneLinkServices s;
    s.makeSsidGenerator = [] { return std::make_unique<AlgorithmSsidGenerator>(SsidHelper()); };
    s.startWifi = [](QString ssid, QString passphrase) { return Shell::startWifi(std::move(ssid), std::move(passphrase)); };
    s.ipAddressList = [] { return Shell::ipAddressList(); };
    s.firstConnectedSSID = [] { return Application::firstConnectedSSID(); };
    s.startFileServer = [] { return startWebFileServer(); };
    s.closeFileServer = [] { return closeWebFileServer(); };
    s.fileServerPort = [] { return WebFileServer::shared().port(); };
    s.makeUser = [](QString address) { return makeLocalUser(std::move(address)); };
    s.startDiscovery = [](Discovery::Provider provider) { return startDiscoveryService(std::move(provider)); };
    s.registerTransferHandler = [](TransferHandler handler) {
        TransferConnectService::shared().registerHandler<AndroidTransferController>(std::move(handler));
    };
    s.startConnectService = [] { return startService(); };
    s.stopConnectService = [] { return stopService(); };
    s.resetConnections = [] { return resetService(); };
    s.connectResult = [](bool ok, qint64 startMs) {
        try {
            Statistics::connectResultEvent(ok, startMs);
        } catch (const std::exception &e) {
            qInfo().noquote() << QStringLiteral("HomeController connect result not reported: ") +
                                     QString::fromUtf8(e.what());
        }
    };
    return s;
}
