// The main window's rules without a screen: which page each tab and jump
// lands on, when the leave alerts are asked and what their answers do, the
// callbacks other windows send, the secondary windows, and the agent of the
// transfer screens.
#include "app/pc/alert/alerts.h"
#include "app/pc/alert/pc_show_dialog.h"
#include "app/pc/app_pages.h"
#include "app/pc/backup/backup_view_control.h"
#include "app/pc/home/home_page_controller.h"
#include "app/pc/home/pc_operation.h"
#include "app/pc/toast/toast_overlay.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// What the controller told the parts beside it, in order.
struct Recorder {
    QStringList log;
    std::shared_ptr<Promise<void>> stopGate; // when set, a stop waits for it
    QString folderSet;
    bool hasFactory = true;

    HomePageHooks hooks() {
        HomePageHooks h;
        h.event = [this](const QString &name, const nlohmann::ordered_json &p) {
            log.append(QStringLiteral("event ") + name + QLatin1Char(' ') + QString::fromStdString(p.dump()));
        };
        h.statistic = [this](HomeStatistic s, const QString &path) {
            static const char *const names[] = {"homePageIn",        "homePageOut",      "qrcodePageIn",     "qrcodePageOut",
                                                "transferPageIn",    "historyPageIn",    "historyPageOut",   "homeClickTransfer",
                                                "homeClickHistory",  "homeClickSetting", "settingClick",     "settingPageIn",
                                                "settingPageOut",    "homeClickDownload"};
            log.append(QLatin1String(names[int(s)]) + (path.isEmpty() ? QString() : QLatin1Char(' ') + path));
        };
        h.stopConnectService = [this]() -> QCoro::Task<> {
            log.append(QStringLiteral("stop"));
            if (stopGate) {
                auto gate = stopGate;
                co_await gate->future();
            }
        };
        h.startConnectService = [this] { log.append(QStringLiteral("start")); };
        h.initAndConnect = [this] { log.append(QStringLiteral("initAndConnect")); };
        h.checkUpgradeExe = [this] { log.append(QStringLiteral("checkUpgradeExe")); };
        h.executeInstall = [this] { log.append(QStringLiteral("executeInstall")); };
        h.closeTransferController = [this] { log.append(QStringLiteral("closeTransferController")); };
        h.setDownloadCompletePage = [this](bool c) { log.append(QStringLiteral("completePage ") + (c ? "true" : "false")); };
        h.connectionChanged = [this](bool c) { log.append(QStringLiteral("connectionChanged ") + (c ? "true" : "false")); };
        h.reconnect = [this] { log.append(QStringLiteral("reconnect")); };
        h.documentFactoryFileFolder = [this]() -> QCoro::Task<std::function<void(QString)>> {
            log.append(QStringLiteral("factory"));
            if (!hasFactory) co_return std::function<void(QString)>();
            co_return std::function<void(QString)>([this](QString folder) { folderSet = folder; });
        };
        return h;
    }
    int count(const QString &entry) const { return int(log.count(entry)); }
};

// One main window: its host, its controller made ready, a home page element
// for the key and the window's navigator.
struct Home {
    FakeHostInstance instance;
    Recorder recorder;
    RootNavigator navigator;
    QObject pageElement;
    std::unique_ptr<HomePageController> controller;

    Home() {
        instance.host.setUnscripted(FakeReply::null());
        Shell::setup();
        BackupViewControl::shared().setConnected(false);
        controller = std::make_unique<HomePageController>(recorder.hooks());
        AppPages::homePageGlobalKey().attach(&pageElement, &navigator);
        controller->onInit();
        controller->onReady();
        recorder.log.clear();
        instance.host.clearCalls();
    }
    ~Home() {
        controller.reset();
        AppPages::homePageGlobalKey().detach(&pageElement);
        BackupViewControl::shared().setConnected(false);
        test::spin();
    }

    SwitchTabAlert *alert() const {
        PcShowDialog *top = navigator.top();
        return top ? qobject_cast<SwitchTabAlert *>(top->child()) : nullptr;
    }
    void tap(const QString &tab) {
        if (tab == QLatin1String("transfer")) test::run(controller->onTransferEvent());
        else if (tab == QLatin1String("downloader")) controller->showDownloadFileHomePageEvent();
        else if (tab == QLatin1String("backup")) test::run(controller->showBackupPageEvent());
        else QFAIL("no such tab");
    }
    // Brings the window to a page the way a user gets there.
    void arrive(const QString &where) {
        controller->setBackupWifiUri(QStringLiteral("http://h/1?t=5"));
        if (where == QLatin1String("qr")) return;
        if (where == QLatin1String("history")) { controller->onQRCodePageTapHistory(); return; }
        if (where == QLatin1String("downloader")) { controller->showDownloadFileHomePageEvent(); return; }
        if (where == QLatin1String("downloadList")) {
            controller->showDownloadFileHomePageEvent();
            controller->switchDownloadPage(false);
            return;
        }
        if (where == QLatin1String("backup")) { test::run(controller->showBackupPageEvent()); return; }
        QFAIL("no such page");
    }
};

} // namespace

class TestHomePageController : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { test::spin(); }

    void startsOnTheQrPageAfterItsFirstFrame() {
        FakeHostInstance instance;
        instance.host.setUnscripted(FakeReply::null());
        Recorder recorder;
        HomePageController controller(recorder.hooks());
        QCOMPARE(controller.pageIndex(), 0);
        QCOMPARE(controller.tabIndex(), 0);
        QVERIFY(controller.showGate());
        QVERIFY(controller.updateKeepAlive());
        QVERIFY(!controller.pageController());

        controller.onInit();
        QVERIFY(controller.pageController());
        test::spin();
        const QList<RecordedCall> sizes = instance.host.callsTo(QStringLiteral("setMinTrackSize"));
        QCOMPARE(sizes.size(), 1);
        QCOMPARE(sizes[0].arguments(), (QCborArray{768, 576}));
        QCOMPARE(instance.host.count(QStringLiteral("supportWifiDirect")), 1);
        QCOMPARE(recorder.log, QStringList{"checkUpgradeExe"});

        controller.onReady();
        QCOMPARE(controller.pageIndex(), int(HomePageController::qrcodePage));
        QCOMPARE(controller.pageController()->property("page").toInt(), 1);
        QCOMPARE(recorder.log, (QStringList{"checkUpgradeExe", "initAndConnect", "homePageIn"}));
        test::spin();
        QStringList registered;
        for (const RecordedCall &call : instance.host.callsTo(QStringLiteral("registerCallback"))) {
            registered.append(call.arguments().at(0).toString());
        }
        QCOMPARE(registered, (QStringList{"Settings.onSave", "Setting.statistics", "Update.execute"}));

        controller.onClose();
        QVERIFY(!controller.pageController());
        QCOMPARE(recorder.log.mid(3), (QStringList{"closeTransferController", "stop", "homePageOut"}));
    }

    // (where the window is, the tab tapped, a phone linked, a backup live)
    // -> (alert asked, page and tab afterwards).
    void tabSwitching_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("transferRunning");
        QTest::addColumn<bool>("backupRunning");
        QTest::addColumn<QString>("alert"); // "", "backup" or "transfer"
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("tabIndex");

        QTest::newRow("qr, Transfer again") << "qr" << "transfer" << false << false << "" << 1 << 0;
        QTest::newRow("qr, Video Downloader") << "qr" << "downloader" << false << false << "" << 4 << 3;
        QTest::newRow("qr, Backup") << "qr" << "backup" << false << false << "" << 6 << 4;
        QTest::newRow("qr, Backup, phone linked") << "qr" << "backup" << true << false << "transfer" << 1 << 0;
        QTest::newRow("history, Backup, phone linked") << "history" << "backup" << true << false << "transfer" << 3 << 0;
        QTest::newRow("history, Video Downloader") << "history" << "downloader" << false << false << "" << 4 << 3;
        QTest::newRow("downloader, Transfer") << "downloader" << "transfer" << false << false << "" << 1 << 0;
        QTest::newRow("downloader, Transfer, phone linked") << "downloader" << "transfer" << true << false << "" << 2 << 0;
        QTest::newRow("downloader, Video Downloader again") << "downloader" << "downloader" << false << false << "" << 4 << 3;
        QTest::newRow("downloader, Backup, phone linked") << "downloader" << "backup" << true << false << "transfer" << 4 << 3;
        QTest::newRow("download list, Transfer") << "downloadList" << "transfer" << false << false << "" << 1 << 0;
        QTest::newRow("download list, Backup") << "downloadList" << "backup" << false << false << "" << 6 << 4;
        QTest::newRow("backup, Transfer") << "backup" << "transfer" << false << false << "" << 1 << 0;
        QTest::newRow("backup, Transfer, backup live") << "backup" << "transfer" << false << true << "backup" << 6 << 4;
        QTest::newRow("backup, Video Downloader, backup live") << "backup" << "downloader" << false << true << "" << 4 << 3;
        QTest::newRow("backup, Backup again") << "backup" << "backup" << false << true << "" << 6 << 4;
        QTest::newRow("backup, Transfer, phone linked") << "backup" << "transfer" << true << false << "" << 2 << 0;
    }

    void tabSwitching() {
        QFETCH(QString, from);
        QFETCH(QString, tab);
        QFETCH(bool, transferRunning);
        QFETCH(bool, backupRunning);
        QFETCH(QString, alert);
        QFETCH(int, page);
        QFETCH(int, tabIndex);
        Home home;
        home.arrive(from);
        home.controller->setConnected(transferRunning);
        BackupViewControl::shared().setConnected(backupRunning);
        home.recorder.log.clear();
        const int tabBefore = home.controller->tabIndex();

        home.tap(tab);

        QCOMPARE(home.navigator.count(), alert.isEmpty() ? 0 : 1);
        if (alert == QLatin1String("backup")) {
            QVERIFY(home.alert());
            QCOMPARE(home.alert()->message(), QStringLiteral("The file is being backed up, are you sure you want to cancel?"));
            QCOMPARE(home.alert()->stayTitle(), QStringLiteral("Continue backup"));
        } else if (alert == QLatin1String("transfer")) {
            QVERIFY(home.alert());
            QCOMPARE(home.alert()->message(), QStringLiteral("Transferring will be terminated after leaving, are you sure?"));
            QCOMPARE(home.alert()->stayTitle(), QStringLiteral("Continue Transferring"));
        }
        QCOMPARE(home.controller->pageIndex(), page);
        QCOMPARE(home.controller->tabIndex(), tabIndex);
        if (tabBefore != tabIndex) {
            QCOMPARE(home.controller->showGate(), page == 2);
        }
        // Only leaving the backup page for the Transfer tab restarts the
        // service; only reaching it stops it.
        const bool leftBackup = from == QLatin1String("backup") && tab == QLatin1String("transfer") && alert.isEmpty();
        const bool reachedBackup = page == 6 && from != QLatin1String("backup");
        QCOMPARE(home.recorder.count("stop"), (leftBackup || reachedBackup) ? 1 : 0);
        QCOMPARE(home.recorder.count("start"), leftBackup ? 1 : 0);
        // The Backup tab is counted on every tap.
        if (tab == QLatin1String("backup")) {
            QCOMPARE(home.recorder.count(R"(event VE_Click {"pve_cur":"/main/leftBar/backup"})"), 1);
        }
    }

    void transferAlertAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Continue Transferring") << "stay";
        QTest::newRow("close icon") << "close";
        QTest::newRow("tap outside") << "outside";
        QTest::newRow("Cancel") << "leave";
    }
    void transferAlertAnswers() {
        QFETCH(QString, answer);
        Home home;
        home.arrive("qr");
        home.controller->setConnected(true);
        home.tap("backup");
        QVERIFY(home.alert());
        home.recorder.log.clear();
        if (answer == QLatin1String("stay")) home.alert()->stay();
        else if (answer == QLatin1String("close")) home.alert()->close();
        else if (answer == QLatin1String("outside")) home.navigator.popRoute(home.navigator.top());
        else home.alert()->leave();
        QCOMPARE(home.navigator.count(), 0);
        if (answer == QLatin1String("leave")) {
            QTRY_COMPARE(home.controller->pageIndex(), 6);
            QCOMPARE(home.controller->tabIndex(), 4);
            QCOMPARE(home.recorder.log, QStringList{"stop"});
        } else {
            test::spin();
            QCOMPARE(home.controller->pageIndex(), 1);
            QCOMPARE(home.controller->tabIndex(), 0);
            QCOMPARE(home.recorder.log, QStringList{});
        }
    }

    void backupAlertCancelRestartsTheServiceAndShowsTheTransferTab_data() {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("history");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("pageIn");
        QTest::newRow("nothing linked") << false << false << false << 1 << "qrcodePageIn";
        QTest::newRow("history shown before") << false << false << true << 3 << "historyPageIn";
        QTest::newRow("link dropped") << false << true << false << 2 << "transferPageIn";
        QTest::newRow("linked") << true << false << true << 2 << "transferPageIn";
    }
    void backupAlertCancelRestartsTheServiceAndShowsTheTransferTab() {
        QFETCH(bool, linked);
        QFETCH(bool, dropped);
        QFETCH(bool, history);
        QFETCH(int, page);
        QFETCH(QString, pageIn);
        Home home;
        home.arrive(history ? "history" : "qr");
        test::run(home.controller->showBackupPageEvent());
        QCOMPARE(home.controller->pageIndex(), 6);
        home.controller->setConnected(linked);
        home.controller->setDisconnected(dropped);
        BackupViewControl::shared().setConnected(true);
        home.recorder.log.clear();

        home.tap("transfer");
        QVERIFY(home.alert());
        home.recorder.stopGate = std::make_shared<Promise<void>>();
        home.alert()->leave();
        QCOMPARE(home.navigator.count(), 0);
        // The service is stopped before anything else happens.
        test::spin();
        QCOMPARE(home.recorder.log, QStringList{"stop"});
        QCOMPARE(home.controller->pageIndex(), 6);
        home.recorder.stopGate->setValue();
        QTRY_COMPARE(home.controller->pageIndex(), page);
        QCOMPARE(home.controller->tabIndex(), 0);
        QCOMPARE(home.controller->historyShown(), history);
        QCOMPARE(home.recorder.log, (QStringList{"stop", "start", "historyPageOut", "homeClickTransfer", pageIn}));
        QCOMPARE(home.controller->showGate(), page == 2);
    }

    void backupAlertStayKeepsTheBackupPage() {
        Home home;
        home.arrive("backup");
        BackupViewControl::shared().setConnected(true);
        home.recorder.log.clear();
        home.tap("transfer");
        QVERIFY(home.alert());
        home.alert()->stay();
        test::spin();
        QCOMPARE(home.navigator.count(), 0);
        QCOMPARE(home.controller->pageIndex(), 6);
        QCOMPARE(home.recorder.log, QStringList{});
    }

    void alertsNeedTheHomePage() {
        Home home;
        home.arrive("qr");
        home.controller->setConnected(true);
        AppPages::homePageGlobalKey().detach(&home.pageElement);
        home.tap("backup");
        QCOMPARE(home.navigator.count(), 0);
        QCOMPARE(home.controller->pageIndex(), 1);
        home.controller->popContext(); // nothing to close, nothing breaks
    }

    void backupTabBeforeThePairingPayloadOnlyCounts() {
        Home home;
        QVERIFY(home.controller->backupWifiUri().isEmpty());
        home.tap("backup");
        QCOMPARE(home.controller->pageIndex(), 1);
        QCOMPARE(home.controller->tabIndex(), 0);
        QCOMPARE(home.recorder.log, QStringList{R"(event VE_Click {"pve_cur":"/main/leftBar/backup"})"});
    }

    void transferTabStatistics() {
        Home home;
        home.arrive("downloader");
        home.recorder.log.clear();
        home.tap("transfer");
        QCOMPARE(home.recorder.log, (QStringList{"historyPageOut", "homeClickTransfer", "qrcodePageIn"}));
        QCOMPARE(home.controller->groups().value("leftBarId").toInt(), 2); // once per tab change
    }

    void historyButtonsAndBack() {
        Home home;
        home.controller->onQRCodePageTapHistory();
        QCOMPARE(home.controller->pageIndex(), 3);
        QVERIFY(home.controller->historyShown());
        QCOMPARE(home.recorder.log, (QStringList{"qrcodePageOut", "historyPageIn", "homeClickHistory"}));
        // The Transfer tab comes back to the history once it was shown.
        home.controller->showDownloadFileHomePageEvent();
        home.tap("transfer");
        QCOMPARE(home.controller->pageIndex(), 3);
        home.recorder.log.clear();
        home.controller->onHistoryTapBack();
        QCOMPARE(home.controller->pageIndex(), 1);
        QVERIFY(!home.controller->historyShown());
        QCOMPARE(home.recorder.log, QStringList{});
    }

    void pageJumps_data() {
        QTest::addColumn<QString>("jump");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("historyShown");
        QTest::addColumn<int>("downloadPageIndex");
        QTest::addColumn<QString>("told");
        QTest::newRow("blank") << "blank" << 0 << true << 2 << "";
        QTest::newRow("qrcode") << "qrcode" << 1 << false << 2 << "";
        QTest::newRow("transfer gate") << "gate" << 2 << true << 2 << "";
        QTest::newRow("history") << "history" << 3 << true << 2 << "";
        QTest::newRow("download home") << "downloadHome" << 4 << true << 0 << "";
        QTest::newRow("running downloads") << "download" << 5 << true << 1 << "completePage false";
        QTest::newRow("finished downloads") << "downloadComplete" << 5 << true << 2 << "completePage true";
        QTest::newRow("backup") << "backup" << 6 << true << 2 << "stop";
    }
    void pageJumps() {
        QFETCH(QString, jump);
        QFETCH(int, page);
        QFETCH(bool, historyShown);
        QFETCH(int, downloadPageIndex);
        QFETCH(QString, told);
        Home home;
        // From a window that shows the history and remembers the finished list.
        home.controller->jumpToHistoryPage();
        home.controller->jumpToDownloadPage(true);
        home.recorder.log.clear();
        if (jump == QLatin1String("blank")) home.controller->jumpToBlankPage();
        else if (jump == QLatin1String("qrcode")) home.controller->jumpToQrcodePage();
        else if (jump == QLatin1String("gate")) home.controller->jumpToTransferGatePage();
        else if (jump == QLatin1String("history")) home.controller->jumpToHistoryPage();
        else if (jump == QLatin1String("downloadHome")) home.controller->jumpToDownloadHomePage();
        else if (jump == QLatin1String("download")) home.controller->jumpToDownloadPage();
        else if (jump == QLatin1String("downloadComplete")) home.controller->jumpToDownloadPage(true);
        else test::run(home.controller->jumpToBackupPage());
        QCOMPARE(home.controller->pageIndex(), page);
        QCOMPARE(home.controller->pageController()->property("page").toInt(), page);
        QCOMPARE(home.controller->historyShown(), historyShown);
        QCOMPARE(home.controller->downloadPageIndex(), downloadPageIndex);
        QCOMPARE(home.recorder.log, told.isEmpty() ? QStringList{} : QStringList{told});
    }

    void theDownloadersJumpEndsOnTheRunningList_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("rememberedComplete");
        QTest::newRow("qr page") << "qr" << false;
        QTest::newRow("backup page, finished list remembered") << "backup" << true;
        QTest::newRow("downloader home") << "downloader" << false;
    }
    void theDownloadersJumpEndsOnTheRunningList() {
        QFETCH(QString, from);
        QFETCH(bool, rememberedComplete);
        Home home;
        if (rememberedComplete) home.controller->jumpToDownloadPage(true);
        home.arrive(from);
        home.recorder.log.clear();
        home.controller->showDownloadFileHomePageEvent();
        home.controller->jumpToDownloadPage();
        QCOMPARE(home.controller->pageIndex(), 5);
        QCOMPARE(home.controller->tabIndex(), 3);
        QCOMPARE(home.controller->downloadPageIndex(), 1);
        QCOMPARE(home.recorder.log.last(), QStringLiteral("completePage false"));
        QCOMPARE(home.recorder.count("stop"), 0);
    }

    void downloaderSubPages() {
        Home home;
        home.controller->showDownloadFileHomePageEvent();
        const int groupsBefore = home.controller->groups().value("topBarId").toInt();
        home.controller->switchDownloadPage(true);
        QCOMPARE(home.controller->pageIndex(), 5);
        QCOMPARE(home.controller->downloadPageIndex(), 2);
        QCOMPARE(home.controller->groups().value("topBarId").toInt(), groupsBefore + 1); // every group
        home.controller->switchDownloadPage();
        QCOMPARE(home.controller->pageIndex(), 4);
        QCOMPARE(home.controller->downloadPageIndex(), 0);
        // The tab remembers the list it showed last.
        home.controller->switchDownloadPage(true);
        home.tap("transfer");
        home.tap("downloader");
        QCOMPARE(home.controller->pageIndex(), 5);
        QCOMPARE(home.controller->downloadPageIndex(), 2);
        // On another page a switch only rebuilds.
        home.tap("transfer");
        home.controller->switchDownloadPage(true);
        QCOMPARE(home.controller->pageIndex(), 1);
    }

    void downloaderSwitchFromALiveBackupAsks() {
        Home home;
        home.arrive("backup");
        BackupViewControl::shared().setConnected(true);
        const int before = home.controller->groups().value("backupId").toInt();
        home.controller->switchDownloadPage(true);
        QVERIFY(home.alert());
        QCOMPARE(home.alert()->stayTitle(), QStringLiteral("Continue backup"));
        home.alert()->leave();
        QCOMPARE(home.navigator.count(), 0);
        QCOMPARE(home.controller->pageIndex(), 6); // no jump from the backup page
        QCOMPARE(home.controller->groups().value("backupId").toInt(), before + 1);
    }

    void settingStatistics_data() {
        QTest::addColumn<QCborArray>("arguments");
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("0: a click") << QCborArray{0, "/setting/content/save"} << QStringList{"settingClick /setting/content/save"};
        QTest::newRow("1: page in") << QCborArray{1, ""} << QStringList{"settingPageIn"};
        QTest::newRow("2: page out") << QCborArray{2, ""} << QStringList{"settingPageOut"};
        QTest::newRow("3: nothing") << QCborArray{3, "/setting/content/save"} << QStringList{};
        QTest::newRow("-1: nothing") << QCborArray{-1, "x"} << QStringList{};
        QTest::newRow("a kind that is no integer") << QCborArray{"0", "x"} << QStringList{};
        QTest::newRow("no arguments") << QCborArray{} << QStringList{};
    }
    void settingStatistics() {
        QFETCH(QCborArray, arguments);
        QFETCH(QStringList, reported);
        Home home;
        // As another window sends it: through the host, to the registered handler.
        const HostReply reply = test::run(home.instance.host.callApp(Shell::channelName, "Setting.statistics", arguments));
        QCOMPARE(int(reply.kind), int(HostReply::Kind::Success));
        QCOMPARE(home.recorder.log, reported);
    }

    void settingsSaveMovesTheReceiveFolder() {
        Home home;
        home.instance.host.respond("regReadKey", [](const RecordedCall &call) {
            return call.arguments().at(1).toString() == QLatin1String("setting.select.path")
                       ? FakeReply::of(QStringLiteral("D:\\Received"))
                       : FakeReply::null();
        });
        test::run(home.instance.host.callApp(Shell::channelName, "Settings.onSave", QCborArray{"ssid", "pass phrase"}));
        QCOMPARE(home.recorder.log, QStringList{"factory"});
        QCOMPARE(home.recorder.folderSet, QStringLiteral("D:\\Received"));

        // No document factory yet: nothing is read, nothing set.
        home.recorder.hasFactory = false;
        home.recorder.folderSet.clear();
        home.instance.host.clearCalls();
        test::run(home.instance.host.callApp(Shell::channelName, "Settings.onSave", QCborArray{"ssid", "pass phrase"}));
        QVERIFY(home.recorder.folderSet.isEmpty());
        QCOMPARE(home.instance.host.count("regReadKey"), 0);
    }

    void updateExecuteHandsOverToTheInstaller() {
        Home home;
        test::run(home.instance.host.callApp(Shell::channelName, "Update.execute", QCborArray{}));
        QCOMPARE(home.recorder.log, QStringList{"executeInstall"});
    }

    void secondaryWindows() {
        Home home;
        home.controller->tapSetting();
        PcOperation::showUpdateAlert();
        test::spin();
        QCOMPARE(home.recorder.log, QStringList{"homeClickSetting"});
        const QList<RecordedCall> windows = home.instance.host.callsTo("createWindow");
        QCOMPARE(windows.size(), 2);
        QCOMPARE(windows[0].arguments(), (QCborArray{"settings", "Setting", QCborValue(nullptr), QCborValue(nullptr), 685, 490, true,
                                                     false, QCborArray{"--route", "/settings"}}));
        QCOMPARE(windows[1].arguments(), (QCborArray{"update", "Update", QCborValue(nullptr), QCborValue(nullptr), 427, 180, true, true,
                                                     QCborArray{"--route", "/update"}}));
    }

    void agentWidthEventsAndLink() {
        Home home;
        QCOMPARE(home.controller->windowWidth(), -70.0); // no size reported yet
        test::run(home.instance.host.callApp(Shell::channelName, "onWindowSizeChanged", QCborArray{1000.0, 660.0}));
        GateExternalAgent &agent = *home.controller;
        QCOMPARE(agent.windowWidth(), 930.0);
        agent.event("UF_Transfer", nlohmann::ordered_json{{"b", 1}, {"a", "x"}});
        agent.onConnectionChanged(ADConnectionState::notConnected);
        agent.reconnect();
        QCOMPARE(home.recorder.log,
                 (QStringList{R"(event UF_Transfer {"b":1,"a":"x"})", "connectionChanged false", "reconnect"}));
        home.instance.host.reply("regReadKey", FakeReply::of(QByteArray::fromHex("0f1e2d3c4b5a49788796a5b4c3d2e1f0")));
        QCOMPARE(test::run(agent.getBorviId()), QStringLiteral("u.0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0"));
        home.instance.host.reply("showOpenFileDialog", FakeReply::of(QStringLiteral("/tmp/picked.txt")));
        QCOMPARE(test::run(agent.selectFiles(QStringLiteral("/tmp"))), QStringList{"/tmp/picked.txt"});
        QCOMPARE(home.instance.host.callsTo("showOpenFileDialog").last().arguments().at(2).toString(), QStringLiteral("/tmp"));
    }

    // (what is at the path, what the host answers) -> (what it opened, the toast)
    void agentOpensFilesAndFolders_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("at"); // "file", "folder" or "missing"
        QTest::addColumn<bool>("hostOpens");
        QTest::addColumn<QString>("executed"); // the execute target, "" for none
        QTest::addColumn<QString>("toast");
        QTest::newRow("openFile, a file") << "openFile" << "file" << true << "path" << "";
        QTest::newRow("openFile, missing") << "openFile" << "missing" << true << "" << "File does not exist.";
        QTest::newRow("openFile, a folder") << "openFile" << "folder" << true << "" << "";
        QTest::newRow("openDir, a folder") << "openDir" << "folder" << true << "path" << "";
        QTest::newRow("openDir, a file") << "openDir" << "file" << true << "explorer.exe" << "";
        QTest::newRow("openDir, missing") << "openDir" << "missing" << true << "" << "";
        QTest::newRow("openDir, a folder that does not open") << "openDir" << "folder" << false << "path" << "Folder does not exist.";
    }
    void agentOpensFilesAndFolders() {
        QFETCH(QString, operation);
        QFETCH(QString, at);
        QFETCH(bool, hostOpens);
        QFETCH(QString, executed);
        QFETCH(QString, toast);
        QTemporaryDir dir;
        QString path = dir.filePath("nothing-here");
        if (at == QLatin1String("folder")) path = dir.path();
        if (at == QLatin1String("file")) {
            path = dir.filePath("a b.txt");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        Home home;
        ToastOverlay overlay;
        home.instance.host.reply("execute", FakeReply::of(hostOpens));
        GateExternalAgent &agent = *home.controller;
        test::run(operation == QLatin1String("openFile") ? agent.openFile(path) : agent.openDir(path));
        const QList<RecordedCall> runs = home.instance.host.callsTo("execute");
        if (executed.isEmpty()) {
            QCOMPARE(runs.size(), 0);
        } else {
            QCOMPARE(runs.size(), 1);
            QCOMPARE(runs[0].arguments().at(1).toString(), executed == QLatin1String("path") ? path : executed);
            if (executed == QLatin1String("explorer.exe")) {
                QCOMPARE(runs[0].arguments().at(2).toString(), QStringLiteral("/select,\"") + path + QLatin1Char('"'));
            }
        }
        QCOMPARE(overlay.shown(), !toast.isEmpty());
        QCOMPARE(overlay.text(), toast);
    }

    void rebuildGroups() {
        Home home;
        const QVariantMap before = home.controller->groups();
        QCOMPARE(before.keys().size(), 5);
        home.controller->update({"qrcodeId"});
        QCOMPARE(home.controller->groups().value("qrcodeId").toInt(), before.value("qrcodeId").toInt() + 1);
        QCOMPARE(home.controller->groups().value("topBarId"), before.value("topBarId"));
        home.controller->update();
        for (const QString &id : HomePageController::groupIds) {
            QVERIFY(home.controller->groups().value(id).toInt() > before.value(id).toInt());
        }
    }

    void aControllerGoneBeforeTheServiceStoppedChangesNothing() {
        auto home = std::make_unique<Home>();
        home->arrive("qr");
        home->recorder.stopGate = std::make_shared<Promise<void>>();
        auto gate = home->recorder.stopGate;
        auto pending = home->controller->showBackupPageEvent();
        home->controller.reset();
        gate->setValue();
        test::run(std::move(pending)); // resumes without its controller
        home.reset();
    }
};

QTEST_MAIN(TestHomePageController)
#include "test_home_page_controller.moc"
