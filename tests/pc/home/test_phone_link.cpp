// The main window's phone link over stand-ins for the host and the transfer
// engine: what a start pairs with (hotspot, IP mode, nothing), the link
// handler and the drop over every page the window can be on, reconnect and
// its pause, the backup payload, and that nothing secret reaches the console.
#include "app/pc/home/home_page_controller.h"
#include "app/pc/home/home_phone_link.h"
#include "app/pc/home/qrcode_page.h"
#include "app/pc/pc_utility.h"
#include "app/transfer/socket/socket_transfer_controller.h"

#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "pairing_test_support.h"
#include "../../transfer/socket/controller_fakes.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString kGeneratedName = QStringLiteral("Pellandor-GEN1");
const QString kGeneratedPassphrase = QStringLiteral("55120987");

class FixedGenerator : public SsidGenerator {
public:
    QCoro::Task<QString> generateSsid() override { co_return kGeneratedName; }
    QCoro::Task<QString> generatePassword() override { co_return kGeneratedPassphrase; }
};

/// The host and the transfer engine as the phone link sees them; every call
/// goes to one log.
struct World {
    QStringList log;
    std::optional<QMap<QString, QString>> wifi;
    QStringList addresses;
    std::optional<QString> network;
    int port = 40123;
    bool fileServerFails = false;
    Discovery::Provider provider;
    PhoneLinkServices::TransferHandler handler;
    QList<std::pair<bool, qint64>> connectResults;

    PhoneLinkServices services() {
        PhoneLinkServices s;
        s.makeSsidGenerator = [] { return std::make_unique<FixedGenerator>(); };
        s.startWifi = [this](QString ssid, QString passphrase) { return startWifi(ssid, passphrase); };
        s.ipAddressList = [this] { return value(QStringLiteral("ipAddressList"), addresses); };
        s.firstConnectedSSID = [this] { return value(QStringLiteral("firstConnectedSSID"), network); };
        s.startFileServer = [this] { return step(QStringLiteral("fileServer.start"), fileServerFails); };
        s.closeFileServer = [this] { return step(QStringLiteral("fileServer.close"), false); };
        s.fileServerPort = [this] { return port; };
        s.makeUser = [this](QString address) { return makeUser(address); };
        s.startDiscovery = [this](Discovery::Provider p) {
            provider = std::move(p);
            return step(QStringLiteral("discovery.start"), false);
        };
        s.registerTransferHandler = [this](PhoneLinkServices::TransferHandler h) {
            log << QStringLiteral("service.register");
            handler = std::move(h);
        };
        s.startConnectService = [this] { return step(QStringLiteral("service.start"), false); };
        s.stopConnectService = [this] { return step(QStringLiteral("service.stop"), false); };
        s.resetConnections = [this] { return step(QStringLiteral("service.reset"), false); };
        s.connectResult = [this](bool ok, qint64 start) { connectResults.append({ok, start}); };
        return s;
    }

    QCoro::Task<std::optional<QMap<QString, QString>>> startWifi(QString ssid, QString passphrase) {
        // The generated pair must reach the host (compared, never printed).
        log << (ssid == kGeneratedName && passphrase == kGeneratedPassphrase ? QStringLiteral("startWifi generated")
                                                                               : QStringLiteral("startWifi other"));
        co_return wifi;
    }
    template <typename T>
    QCoro::Task<T> value(QString name, T v) {
        log << name;
        co_return v;
    }
    QCoro::Task<> step(QString name, bool fails) {
        log << name;
        if (fails) {
            throw std::runtime_error("the port cannot be bound");
        }
        co_return;
    }
    QCoro::Task<ADUser> makeUser(QString address) {
        ADUser user;
        user.id = QStringLiteral("PC-ID");
        user.ip = address;
        user.userName = QStringLiteral("The PC");
        co_return user;
    }
};

/// A controller made the way the product makes it, over the world above.
struct Home {
    explicit Home(World &world, std::chrono::milliseconds reconnectPause = 100ms,
                  std::chrono::milliseconds blankPause = 1ms) {
        instance.host.setUnscripted(FakeReply::null());
        Shell::setup();
        HomePageHooks hooks;
        hooks.statistic = [this](HomeStatistic s, const QString &) { statistics.append(s); };
        PhoneLinkServices services = world.services();
        services.reconnectPause = reconnectPause;
        services.blankPagePause = blankPause;
        hooks.phoneLink = std::make_shared<const PhoneLinkServices>(std::move(services));
        controller = std::make_unique<HomePageController>(hooks);
        controller->onInit();
        QObject::connect(controller.get(), &HomePageController::pageIndexChanged, [this] {
            trail << QStringLiteral("page %1").arg(controller->pageIndex());
        });
        QObject::connect(controller.get(), &HomePageController::updateKeepAliveChanged, [this] {
            trail << QStringLiteral("keepAlive %1").arg(controller->updateKeepAlive());
        });
        QObject::connect(controller.get(), &HomePageController::tabIndexChanged, [this] {
            trail << QStringLiteral("tab %1").arg(controller->tabIndex());
        });
    }
    HomePhoneLink &link() { return *controller->phoneLink(); }
    int group(const QString &id) const { return controller->groups().value(id).toInt(); }

    ~Home() {
        controller.reset();
        test::spin();
    }

    FakeHostInstance instance;
    QList<HomeStatistic> statistics;
    QStringList trail;
    std::unique_ptr<HomePageController> controller;
};

bool run(QCoro::Task<> task, int timeoutMs = 5000) {
    bool done = false;
    std::exception_ptr failure;
    auto runner = [](QCoro::Task<> t, bool &d, std::exception_ptr &f) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            f = std::current_exception();
        }
        d = true;
    };
    runner(std::move(task), done, failure);
    QTest::qWaitFor([&] { return done; }, timeoutMs);
    if (failure) {
        std::rethrow_exception(failure);
    }
    return done;
}

ADUser phone(const QString &name) {
    ADUser user;
    user.id = QStringLiteral("PHONE-") + name;
    user.ip = QStringLiteral("127.0.0.1");
    user.httpPort = QStringLiteral("8090");
    user.userName = name;
    return user;
}

} // namespace

class TestPhoneLink : public QObject {
    Q_OBJECT

    std::shared_ptr<QStringList> fsLog = std::make_shared<QStringList>();
    std::shared_ptr<controllertest::FakeFileServer> fileServer =
        std::make_shared<controllertest::FakeFileServer>(fsLog);
    std::vector<controllertest::LinkPair> links;
    std::unique_ptr<pairing::ConsoleTap> console;

    /// A real controller on a loopback link, its phone named `name`.
    std::shared_ptr<AndroidTransferController> linked(const QString &name) {
        links.push_back(controllertest::makeLink());
        auto c = std::make_shared<AndroidTransferController>(TransferConfig{}, ADUser{}, fileServer);
        c->goodbyePause = 10ms;
        c->attach(links.back().link, phone(name));
        return c;
    }

    /// Puts the window on `page` the way a user gets there.
    void goTo(Home &home, int page) {
        HomePageController &c = *home.controller;
        switch (page) {
        case 0: c.jumpToBlankPage(); break;
        case 1: c.jumpToQrcodePage(); break;
        case 2: c.jumpToTransferGatePage(); break;
        case 3: c.onQRCodePageTapHistory(); break;
        case 4: c.showDownloadFileHomePageEvent(); break;
        case 5:
            c.showDownloadFileHomePageEvent();
            c.switchDownloadPage(false);
            break;
        case 6:
            c.setBackupWifiUri(QStringLiteral("http://h/1?t=5"));
            QVERIFY(run(c.showBackupPageEvent()));
            break;
        }
        QCOMPARE(c.pageIndex(), page);
    }

private slots:
    void init() { console = std::make_unique<pairing::ConsoleTap>(); }
    void cleanup() {
        const QStringList leaked = console->leaked();
        const QString all = console->all();
        console.reset();
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join(QStringLiteral(", "))));
        QVERIFY2(!all.contains(kGeneratedPassphrase), "the generated pass phrase reached the console");
        QVERIFY2(!all.contains(QString::fromLatin1(kGeneratedPassphrase.toUtf8().toBase64())),
                 "the generated pass phrase's Base64 reached the console");
        QVERIFY2(!all.contains(QStringLiteral("ps=")), "a hotspot payload reached the console");
        links.clear();
    }

    void defaultPauses() {
        const PhoneLinkServices s;
        QCOMPARE(s.blankPagePause, 1ms);
        QCOMPARE(s.reconnectPause, 100ms);
    }

    void startPairs_data() {
        QTest::addColumn<bool>("hotspot");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("hasNetwork");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("ipMode");
        QTest::addColumn<QString>("ssid");
        const QStringList three{QStringLiteral("10.0.0.5"), pairing::address, QStringLiteral("172.16.0.1")};
        QTest::newRow("hotspot: the host's name and pass phrase")
            << true << three << true << pairing::hotspotPayload() << false << pairing::hotspotName;
        QTest::newRow("IP mode, one address") << false << QStringList{pairing::address} << true
                                              << pairing::ipPayload() << true << pairing::wifiName;
        QTest::newRow("IP mode, three addresses: the second")
            << false << three << true << pairing::ipPayload() << true << pairing::wifiName;
        QTest::newRow("IP mode, two addresses: the second")
            << false << QStringList{QStringLiteral("10.0.0.5"), pairing::address} << true << pairing::ipPayload()
            << true << pairing::wifiName;
        QTest::newRow("IP mode, wired") << false << QStringList{pairing::address} << false
                                        << pairing::ipPayload(QString()) << true << QString();
        QTest::newRow("no address at all") << false << QStringList() << true << QString() << false << kGeneratedName;
    }
    void startPairs() {
        QFETCH(bool, hotspot);
        QFETCH(QStringList, addresses);
        QFETCH(bool, hasNetwork);
        QFETCH(QString, payload);
        QFETCH(bool, ipMode);
        QFETCH(QString, ssid);
        World world;
        if (hotspot) {
            world.wifi = QMap<QString, QString>{{QStringLiteral("ssid"), pairing::hotspotName},
                                                {QStringLiteral("passphrase"), pairing::passphrase}};
        }
        world.addresses = addresses;
        if (hasNetwork) {
            world.network = pairing::wifiName;
        }
        Home home(world);
        const int qrcodeBuilds = home.group(QStringLiteral("qrcodeId"));
        const int backupBuilds = home.group(QStringLiteral("backupId"));

        QVERIFY(run(home.link().init()));

        HomePageController &c = *home.controller;
        QVERIFY2(c.wifiUri() == payload, "the payload differs");
        QCOMPARE(c.ipMode(), ipMode);
        QCOMPARE(c.noNetwork(), payload.isEmpty());
        QCOMPARE(c.ssid(), ssid);
        QVERIFY2(c.backupWifiUri() == HomePhoneLink::backupWifiUri(payload), "the backup payload differs");
        QCOMPARE(c.backupWifiUri().isEmpty(), payload.isEmpty());
        // One rebuild at the end; the page shows the new fields.
        QCOMPARE(home.group(QStringLiteral("qrcodeId")), qrcodeBuilds + 1);
        QCOMPARE(home.group(QStringLiteral("backupId")), backupBuilds + 1);
        QrcodePageState *page = c.qrcodePageState();
        QVERIFY2(page->qrWidget()->data() == payload, "the page shows another payload");
        QCOMPARE(page->ipMode(), ipMode);
        QCOMPARE(bool(page->qrWidget()->placeholderWidget()), payload.isEmpty());
        if (payload.isEmpty()) {
            QVERIFY(!page->qrWidget()->placeholderWidget()->isLoading()); // the Reload look
        }

        QStringList expected{QStringLiteral("startWifi generated")};
        if (!hotspot) {
            expected << QStringLiteral("ipAddressList");
            if (!addresses.isEmpty()) expected << QStringLiteral("firstConnectedSSID");
        }
        expected << QStringLiteral("fileServer.start") << QStringLiteral("discovery.start");
        QCOMPARE(world.log, expected);

        const QString all = console->all();
        QVERIFY(all.contains(HomePhoneLink::initLine + kGeneratedName));
        QCOMPARE(all.contains(HomePhoneLink::wifiSuccessLine + pairing::hotspotName), hotspot);
        QCOMPARE(all.contains(HomePhoneLink::wifiFailureLine), !hotspot);

        // Discovery answers with this PC's presence for the address asked on.
        QVERIFY(world.provider);
        std::optional<UserPresenceMessage> answer;
        auto ask = [](Discovery::Provider p, std::optional<UserPresenceMessage> &out) -> QCoro::Task<> {
            out = co_await p(QStringLiteral("192.168.137.1"), QStringLiteral("PHONE-7"));
        };
        QVERIFY(run(ask(world.provider, answer)));
        QVERIFY(answer);
        QCOMPARE(answer->port, QStringLiteral("40123"));
        QCOMPARE(answer->to(), QStringLiteral("PHONE-7"));
        QCOMPARE(answer->ip, QStringLiteral("192.168.137.1"));
    }

    void aFailedStepEndsTheStartAndLeavesTheServiceAlone() {
        World world;
        world.addresses = {pairing::address};
        world.network = pairing::wifiName;
        world.fileServerFails = true;
        Home home(world);
        bool failed = false;
        try {
            run(home.link().initAndConnect());
        } catch (const std::runtime_error &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(!world.log.contains(QStringLiteral("discovery.start")));
        QVERIFY(!world.log.contains(QStringLiteral("service.start")));
        QVERIFY(!world.log.contains(QStringLiteral("service.register")));
        // The page still shows what the fields hold.
        QVERIFY(home.controller->qrcodePageState()->qrWidget()->data() == pairing::ipPayload());
    }

    void initAndConnectRegistersThenStarts() {
        World world;
        world.addresses = {pairing::address};
        Home home(world);
        home.controller->onReady(); // runs initAndConnect through the hook
        QTRY_VERIFY_WITH_TIMEOUT(world.log.contains(QStringLiteral("service.start")), 5000);
        const qsizetype discovery = world.log.indexOf(QStringLiteral("discovery.start"));
        const qsizetype registered = world.log.indexOf(QStringLiteral("service.register"));
        QVERIFY(discovery >= 0 && registered > discovery);
        QVERIFY(world.log.indexOf(QStringLiteral("service.start")) > registered);
        QVERIFY(world.handler);
    }

    void reloadStartsAgain() {
        World world; // no address: the Reload look
        Home home(world);
        QVERIFY(run(home.link().init()));
        QVERIFY(home.controller->noNetwork());
        QrcodePageState *before = home.controller->qrcodePageState();
        world.addresses = {pairing::address};
        world.network = pairing::wifiName;
        before->qrWidget()->placeholderWidget()->tap(); // the Reload: loading look, then init
        QVERIFY(before->qrWidget()->placeholderWidget()->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(home.controller->qrcodePageState() != before, 5000);
        QVERIFY(home.controller->qrcodePageState()->qrWidget()->data() == pairing::ipPayload());
        QVERIFY(home.controller->noNetwork()); // never cleared
        QVERIFY(home.controller->ipMode());
    }

    void linkHandlerOverThePages_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("fromBackup");
        QTest::addColumn<bool>("hop");
        QTest::addColumn<bool>("tabMoves");
        for (int page = 0; page <= 6; ++page) {
            const bool hop = page >= 2 && page <= 5;
            QTest::addRow("link on page %d", page) << page << false << hop << (page == 4 || page == 5);
        }
        for (int page = 0; page <= 6; ++page) {
            const bool hop = page >= 2;
            QTest::addRow("link from the backup page's service on page %d", page)
                << page << true << hop << (page >= 4);
        }
    }
    void linkHandlerOverThePages() {
        QFETCH(int, page);
        QFETCH(bool, fromBackup);
        QFETCH(bool, hop);
        QFETCH(bool, tabMoves);
        World world;
        world.addresses = {pairing::address};
        Home home(world, 100ms, 30ms);
        QVERIFY(run(home.link().initAndConnect()));
        goTo(home, page);
        if (QTest::currentTestFailed()) return;
        HomePageController &c = *home.controller;
        const int tabBefore = c.tabIndex();
        const int leftBar = home.group(QStringLiteral("leftBarId"));
        const int topBar = home.group(QStringLiteral("topBarId"));
        const int transfer = home.group(QStringLiteral("transferId"));
        home.trail.clear();
        world.log.clear();

        auto controller = linked(QStringLiteral("Pixel 8"));
        QElapsedTimer clock;
        clock.start();
        if (fromBackup) {
            QVERIFY(run(c.jumpToTransferGatePageFromBackup(controller)));
        } else {
            world.handler(controller);
            QTRY_COMPARE_WITH_TIMEOUT(c.pageIndex(), 2, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(c.updateKeepAlive(), 5000);
        }
        QCOMPARE(c.pageIndex(), 2);
        QVERIFY(c.connected());
        QVERIFY(!c.disconnected());
        QCOMPARE(c.peerName(), QStringLiteral("Pixel 8"));
        QVERIFY(home.link().transferController() == controller);
        QVERIFY(c.showGate());
        QCOMPARE(c.tabIndex(), tabMoves ? 0 : tabBefore);
        QCOMPARE(home.group(QStringLiteral("leftBarId")), leftBar + (tabMoves ? 1 : 0));
        QCOMPARE(home.group(QStringLiteral("topBarId")), topBar + 1);
        QCOMPARE(home.group(QStringLiteral("transferId")), transfer + 1);

        QStringList expected{QStringLiteral("keepAlive 0")};
        if (tabMoves) expected << QStringLiteral("tab 0");
        if (hop) expected << QStringLiteral("page 0");
        if (page != 2 || hop) expected << QStringLiteral("page 2");
        expected << QStringLiteral("keepAlive 1");
        QCOMPARE(home.trail, expected);
        if (hop) {
            QVERIFY(clock.elapsed() >= 29); // the pause on the blank page
        }
        if (fromBackup) {
            QVERIFY(world.log.isEmpty()); // no file server start, no event
            QVERIFY(world.connectResults.isEmpty());
        } else {
            QCOMPARE(world.log, QStringList{QStringLiteral("fileServer.start")});
            QCOMPARE(world.connectResults.size(), 1);
            QVERIFY(world.connectResults.first().first);
            QVERIFY(world.connectResults.first().second <= QDateTime::currentMSecsSinceEpoch());
        }
    }

    void dropKeepsTheNameAndLetsTheNextPhonePair() {
        World world;
        world.addresses = {pairing::address};
        Home home(world);
        QVERIFY(run(home.link().initAndConnect()));
        home.controller->jumpToQrcodePage();
        auto first = linked(QStringLiteral("Phone A"));
        world.handler(first);
        QTRY_VERIFY_WITH_TIMEOUT(home.controller->connected() && home.controller->updateKeepAlive(), 5000);
        world.log.clear();
        const int topBar = home.group(QStringLiteral("topBarId"));
        const int transfer = home.group(QStringLiteral("transferId"));

        home.controller->onConnectionChanged(ADConnectionState::connected); // ignored
        QVERIFY(home.controller->connected());
        QVERIFY(world.log.isEmpty());

        home.controller->onConnectionChanged(ADConnectionState::notConnected);
        QVERIFY(!home.controller->connected());
        QVERIFY(home.controller->disconnected());
        QCOMPARE(home.controller->peerName(), QStringLiteral("Phone A")); // red dot
        QVERIFY(home.link().transferController() == first);
        QCOMPARE(home.controller->pageIndex(), 2);
        QCOMPARE(home.group(QStringLiteral("topBarId")), topBar + 1);
        QCOMPARE(home.group(QStringLiteral("transferId")), transfer + 1);
        QTRY_COMPARE_WITH_TIMEOUT(world.log.size(), 3, 5000);
        QCOMPARE(world.log.first(), QStringLiteral("service.reset"));
        QCOMPARE(world.log.mid(1), (QStringList{QStringLiteral("fileServer.close"), QStringLiteral("fileServer.start")}));

        // The Transfer tab shows the dropped transfer page, not the QR page.
        home.controller->showDownloadFileHomePageEvent();
        QVERIFY(run(home.controller->onTransferEvent()));
        QCOMPARE(home.controller->pageIndex(), 2);

        // The next phone: a fresh transfer page over the blank page.
        home.trail.clear();
        auto second = linked(QStringLiteral("Phone B"));
        world.handler(second);
        QTRY_VERIFY_WITH_TIMEOUT(home.trail.contains(QStringLiteral("keepAlive 1")), 5000);
        QCOMPARE(home.trail, (QStringList{QStringLiteral("keepAlive 0"), QStringLiteral("page 0"),
                                          QStringLiteral("page 2"), QStringLiteral("keepAlive 1")}));
        QVERIFY(home.controller->connected());
        QVERIFY(!home.controller->disconnected());
        QCOMPARE(home.controller->peerName(), QStringLiteral("Phone B"));
        QVERIFY(home.link().transferController() == second);
    }

    void reconnectClearsAtOnceAndShowsTheQrPageAfterThePause() {
        World world;
        world.addresses = {pairing::address};
        Home home(world, 100ms);
        QVERIFY(run(home.link().initAndConnect()));
        home.controller->jumpToQrcodePage();
        world.handler(linked(QStringLiteral("Phone A")));
        QTRY_VERIFY_WITH_TIMEOUT(home.controller->connected() && home.controller->updateKeepAlive(), 5000);
        home.controller->onConnectionChanged(ADConnectionState::notConnected);
        QTRY_COMPARE_WITH_TIMEOUT(world.log.count(QStringLiteral("fileServer.start")), 3, 5000);
        world.log.clear();
        home.statistics.clear();
        home.trail.clear();
        const int topBar = home.group(QStringLiteral("topBarId"));

        QElapsedTimer clock;
        clock.start();
        home.controller->reconnect(); // the transfer page's RECONNECT
        QVERIFY(!home.controller->connected());
        QVERIFY(!home.controller->disconnected());
        QVERIFY(home.controller->peerName().isEmpty());
        QVERIFY(!home.link().transferController());
        QVERIFY(!home.controller->showGate());
        QVERIFY(!home.controller->updateKeepAlive());
        QCOMPARE(home.controller->pageIndex(), 2); // still, until the pause ends
        QTRY_COMPARE_WITH_TIMEOUT(home.controller->pageIndex(), 1, 5000);
        QVERIFY2(clock.elapsed() >= 99, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(home.controller->updateKeepAlive());
        QCOMPARE(home.statistics, (QList<HomeStatistic>{HomeStatistic::transferPageOut, HomeStatistic::qrcodePageIn}));
        QCOMPARE(home.group(QStringLiteral("topBarId")), topBar + 1);
        QCOMPARE(world.log, QStringList{QStringLiteral("service.reset")});
        QCOMPARE(home.trail, (QStringList{QStringLiteral("keepAlive 0"), QStringLiteral("page 1"),
                                          QStringLiteral("keepAlive 1")}));
    }

    void connectionServiceThroughTheTabs() {
        World world;
        world.addresses = {pairing::address};
        Home home(world);
        QVERIFY(run(home.link().init()));
        world.log.clear();
        QVERIFY(run(home.controller->showBackupPageEvent()));
        QCOMPARE(home.controller->pageIndex(), 6);
        QCOMPARE(world.log, QStringList{QStringLiteral("service.stop")});
        world.log.clear();
        QVERIFY(run(home.controller->onTransferEvent()));
        QTRY_COMPARE_WITH_TIMEOUT(world.log.size(), 3, 5000);
        QCOMPARE(world.log, (QStringList{QStringLiteral("service.stop"), QStringLiteral("service.register"),
                                         QStringLiteral("service.start")}));
    }

    void closingTheWindowClosesTheLinkAndStopsTheService() {
        World world;
        world.addresses = {pairing::address};
        Home home(world);
        QVERIFY(run(home.link().initAndConnect()));
        home.controller->jumpToQrcodePage();
        auto controller = linked(QStringLiteral("Phone A"));
        world.handler(controller);
        QTRY_VERIFY_WITH_TIMEOUT(home.controller->connected(), 5000);
        world.log.clear();
        home.controller->onClose();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->isLinkUp(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(world.log.contains(QStringLiteral("service.stop")), 5000);
    }

    void backupPayload_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("expected");
        const QString hotspot = pairing::hotspotPayload();
        QString hotspotBackup = hotspot;
        hotspotBackup.replace(QStringLiteral("?t=1&"), QStringLiteral("?t=5&"));
        QString ipBackup = pairing::ipPayload();
        ipBackup.replace(QStringLiteral("?t=1&"), QStringLiteral("?t=5&"));
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("hotspot: sid, ps and b kept") << hotspot << hotspotBackup;
        QTest::newRow("IP mode") << pairing::ipPayload() << ipBackup;
        QTest::newRow("t in the middle") << QStringLiteral("http://h.example/1?a=1&t=1&b=x%20y")
                                         << QStringLiteral("http://h.example/1?a=1&t=5&b=x%20y");
        QTest::newRow("t last, empty value") << QStringLiteral("http://h.example/1?a=1&t=")
                                             << QStringLiteral("http://h.example/1?a=1&t=5");
        QTest::newRow("no t") << QStringLiteral("http://h.example/1?d=1&sid=x") << QString();
        QTest::newRow("no query") << QStringLiteral("http://h.example/1") << QString();
        QTest::newRow("a key that only starts with t") << QStringLiteral("http://h.example/1?tt=1") << QString();
        QTest::newRow("unparsable: open bracket") << QStringLiteral("http://[::1/1?t=1")
                                                  << QStringLiteral("http://[::1/1?t=1");
        QTest::newRow("unparsable: bad escape") << QStringLiteral("http://h.example/1?t=%zz")
                                                << QStringLiteral("http://h.example/1?t=%zz");
    }
    void backupPayload() {
        QFETCH(QString, payload);
        QFETCH(QString, expected);
        QVERIFY2(HomePhoneLink::backupWifiUri(payload) == expected, "the backup payload differs");
    }
};

QTEST_MAIN(TestPhoneLink)
#include "test_phone_link.moc"
