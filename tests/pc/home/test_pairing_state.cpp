// The pairing screens' rules without a screen: what the QR page shows for
// the pairing fields and that it keeps it until its next rebuild, the
// Reload action, the opaque image addresses of the codes, the QR pictures
// read back with zxing, the title bar's state (areas once, commands, the
// maximize flag) and the app-download dialog.
#include "app/pc/alert/pc_show_dialog.h"
#include "app/pc/app_pages.h"
#include "app/pc/download/download_ui/download_code_widget.h"
#include "app/pc/home/home_page_controller.h"
#include "app/pc/home/pc_bar.h"
#include "app/pc/home/qrcode_page.h"
#include "app/pc/qr_code_image.h"
#include "app/pc/screen_settings.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "pairing_test_support.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

struct Home {
    FakeHostInstance instance;
    QList<HomeStatistic> statistics;
    int reloads = 0;
    std::function<void()> onReload; // runs inside each reload
    RootNavigator navigator;
    QObject pageElement;
    std::unique_ptr<HomePageController> controller;

    Home() {
        instance.host.setUnscripted(FakeReply::null());
        Shell::setup();
        HomePageHooks hooks;
        hooks.statistic = [this](HomeStatistic s, const QString &) { statistics.append(s); };
        hooks.reload = [this] {
            ++reloads;
            if (onReload) onReload();
        };
        controller = std::make_unique<HomePageController>(hooks);
        AppPages::homePageGlobalKey().attach(&pageElement, &navigator);
        controller->onInit();
        statistics.clear();
    }
    ~Home() {
        controller.reset();
        AppPages::homePageGlobalKey().detach(&pageElement);
        test::spin();
    }
    void pair(const QString &payload, bool noNetwork, bool ipMode, const QString &ssid) {
        controller->setWifiUri(payload);
        controller->setNoNetwork(noNetwork);
        controller->setIpMode(ipMode);
        controller->setSsid(ssid);
    }
    QrcodePageState *page() const { return controller->qrcodePageState(); }
};

} // namespace

class TestPairingState : public QObject {
    Q_OBJECT
    std::unique_ptr<pairing::ConsoleTap> _console;

private slots:
    void initTestCase() { _console = std::make_unique<pairing::ConsoleTap>(); }
    void cleanupTestCase() {
        const QStringList leaked = _console->leaked();
        _console.reset();
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join(QStringLiteral(", ")) + " on the console"));
    }

    // --- the QR page --------------------------------------------------------------------

    void whatTheQrPageShows_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("noNetwork");
        QTest::addColumn<bool>("ipMode");
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("look");
        QTest::addColumn<bool>("sameNetworkLine");
        QTest::addColumn<QString>("networkRow"); // "" when not shown
        QTest::newRow("hotspot mode") << pairing::hotspotPayload() << false << false << pairing::hotspotName << "code"
                                      << false << "";
        QTest::newRow("hotspot mode after a failed start") << pairing::hotspotPayload() << true << false
                                                           << pairing::hotspotName << "code" << false << "";
        QTest::newRow("IP mode on Wi-Fi") << pairing::ipPayload() << false << true << pairing::wifiName << "code" << true
                                          << "Network: HomeNet 5G";
        QTest::newRow("IP mode, wired") << pairing::ipPayload(QString()) << false << true << QString() << "code" << true
                                        << "";
        QTest::newRow("the first start still runs") << QString() << false << false << QString() << "loading" << false
                                                    << "";
        QTest::newRow("no payload could be built") << QString() << true << false << QString() << "reload" << false << "";
        QTest::newRow("IP mode kept from an earlier start, no payload now")
            << QString() << true << true << pairing::wifiName << "reload" << true << "Network: HomeNet 5G";
    }
    void whatTheQrPageShows() {
        QFETCH(QString, payload);
        QFETCH(bool, noNetwork);
        QFETCH(bool, ipMode);
        QFETCH(QString, ssid);
        QFETCH(QString, look);
        QFETCH(bool, sameNetworkLine);
        QFETCH(QString, networkRow);
        Home home;
        home.pair(payload, noNetwork, ipMode, ssid);
        home.controller->update({QStringLiteral("qrcodeId")});
        QrcodePageState *page = home.page();
        QRWidget *card = page->qrWidget();
        QCOMPARE(card->showsCode(), look == QLatin1String("code"));
        QCOMPARE(card->placeholderWidget() != nullptr, look != QLatin1String("code"));
        if (card->placeholderWidget()) {
            QCOMPARE(card->placeholderWidget()->isLoading(), look == QLatin1String("loading"));
            QCOMPARE(card->placeholderWidget()->size(), 216);
            QVERIFY(card->codeSource().isEmpty());
        } else {
            QVERIFY(card->codeSource().startsWith(QStringLiteral("image://qrcode/")));
            QVERIFY2(card->data() == payload, "the card does not hold the payload");
        }
        QCOMPARE(page->showsSameNetworkLine(), sameNetworkLine);
        QCOMPARE(page->showsNetworkRow(), !networkRow.isEmpty());
        if (!networkRow.isEmpty()) QCOMPARE(page->networkText(), networkRow);
        QCOMPARE(page->sameNetworkText(),
                 QStringLiteral("Please let your mobile Phone and PC scan the code under the same network"));
        QCOMPARE(card->caption(), QStringLiteral("scan the code to connect"));
    }

    // The page shows the fields as they were at its last rebuild of
    // "qrcodeId"; other groups' rebuilds keep it as it is.
    void theQrPageKeepsWhatItWasMadeWith() {
        Home home;
        QrcodePageState *first = home.page();
        QVERIFY(first);
        QVERIFY(first->qrWidget()->placeholderWidget()->isLoading());
        QSignalSpy changed(home.controller.get(), &HomePageController::qrcodeStateChanged);

        home.pair(pairing::hotspotPayload(), false, false, pairing::hotspotName);
        QCOMPARE(home.page(), first); // not rebuilt yet
        QVERIFY(!home.page()->qrWidget()->showsCode());
        home.controller->update({QStringLiteral("topBarId"), QStringLiteral("transferId")});
        QCOMPARE(home.page(), first);
        QCOMPARE(changed.count(), 0);

        home.controller->update({QStringLiteral("qrcodeId"), QStringLiteral("backupId")});
        QCOMPARE(changed.count(), 1);
        QVERIFY(home.page() != first);
        QVERIFY(home.page()->qrWidget()->showsCode());

        home.controller->update(); // every group
        QCOMPARE(changed.count(), 2);
        QVERIFY(home.page()->qrWidget()->showsCode());
    }

    // Reload: the loading look at once, then the action; once loading, taps do
    // nothing; the look comes back only with the next rebuild.
    void reloadTurnsToLoadingAtOnce() {
        Home home;
        home.pair(QString(), true, false, QString());
        home.controller->update({QStringLiteral("qrcodeId")});
        QrAnimationWidget *placeholder = home.page()->qrWidget()->placeholderWidget();
        QVERIFY(!placeholder->isLoading());
        bool loadingWhenReloaded = false;
        home.onReload = [&] { loadingWhenReloaded = placeholder->isLoading(); };
        QSignalSpy looks(placeholder, &QrAnimationWidget::isLoadingChanged);

        placeholder->tap();
        QCOMPARE(looks.count(), 1);
        QVERIFY(placeholder->isLoading());
        QCOMPARE(home.reloads, 1);
        QVERIFY(loadingWhenReloaded); // the look turned before the reload was asked for
        placeholder->tap();
        QCOMPARE(home.reloads, 1);
        QCOMPARE(looks.count(), 1);

        home.onReload = nullptr;
        home.controller->update({QStringLiteral("topBarId"), QStringLiteral("leftBarId")});
        QVERIFY(home.page()->qrWidget()->placeholderWidget()->isLoading());
        home.controller->update({QStringLiteral("qrcodeId")}); // the start ended, still no payload
        QVERIFY(!home.page()->qrWidget()->placeholderWidget()->isLoading());
        home.page()->qrWidget()->placeholderWidget()->tap();
        QCOMPARE(home.reloads, 2);
    }

    void theQrPagesButtons() {
        Home home;
        home.page()->historyTapped();
        QCOMPARE(home.controller->pageIndex(), int(HomePageController::historyPage));
        QCOMPARE(home.statistics, (QList<HomeStatistic>{HomeStatistic::qrcodePageOut, HomeStatistic::historyPageIn,
                                                        HomeStatistic::homeClickHistory}));
        home.statistics.clear();
        home.page()->notInstalledTapped();
        QCOMPARE(home.navigator.count(), 1);
        auto *card = qobject_cast<DownloadCodeWidget *>(home.navigator.top()->child());
        QVERIFY(card);
        QCOMPARE(card->data(), ScreenSettings::current().webSite());
        QCOMPARE(home.navigator.top()->childView(), QUrl("qrc:/app/pc/download/download_ui/DownloadCodeWidget.qml"));
        QCOMPARE(home.statistics, QList<HomeStatistic>{}); // "Not installed?" reports nothing

        // Without a home page on the key, nothing is shown.
        AppPages::homePageGlobalKey().detach(&home.pageElement);
        home.page()->notInstalledTapped();
        QCOMPARE(home.navigator.count(), 1);
    }

    // The side bar's app button reports its click even when its context has
    // no window to show the dialog in.
    void theAppButtonReportsItsClick() {
        Home home;
        QObject notAnItem;
        home.controller->popDownloadEvent(&notAnItem);
        QCOMPARE(home.statistics, QList<HomeStatistic>{HomeStatistic::homeClickDownload});
        QCOMPARE(home.navigator.count(), 0);
    }

    // --- QR images ---------------------------------------------------------------------------

    // The address names an opaque key, never the text; the text goes when the
    // page that showed it goes.
    void codeAddressesAreOpaqueAndForgotten() {
        const int before = QrCodeImages::count();
        {
            Home home;
            home.pair(pairing::hotspotPayload(), false, false, pairing::hotspotName);
            home.controller->update({QStringLiteral("qrcodeId")});
            const QString source = home.page()->qrWidget()->codeSource();
            QVERIFY(QRegularExpression(QStringLiteral("^image://qrcode/[0-9]+$")).match(source).hasMatch());
            const QString key = source.mid(QStringLiteral("image://qrcode/").size());
            QVERIFY2(QrCodeImages::textOf(key) == pairing::hotspotPayload(), "the key does not give the payload");
            QCOMPARE(QrCodeImages::count(), before + 1);

            home.controller->update({QStringLiteral("qrcodeId")}); // the same payload, a new page
            const QString again = home.page()->qrWidget()->codeSource();
            QVERIFY(again != source);
            test::spin(); // the old page goes from the event loop
            QVERIFY(!QrCodeImages::textOf(key));
            QCOMPARE(QrCodeImages::count(), before + 1);
        }
        QCOMPARE(QrCodeImages::count(), before);
        QrCodeImages::remove(QStringLiteral("image://qrcode/999999")); // unknown: nothing
        QrCodeImages::remove(QStringLiteral("somewhere/else"));
        QCOMPARE(QrCodeImages::count(), before);
    }

    void theCodeReadsAsItsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QTest::newRow("hotspot payload") << pairing::hotspotPayload() << 216;
        QTest::newRow("IP-mode payload") << pairing::ipPayload() << 216;
        QTest::newRow("web site") << QStringLiteral("http://www.pellandor.example") << 200;
        QTest::newRow("non-ASCII network name") << PcUtility::wifiUriInIpMode(QStringLiteral("Café Ünïcode 网络"), pairing::address) << 216;
        QTest::newRow("a long text") << QString(600, QLatin1Char('x')) << 216; // more modules than pixels allow twice over
    }
    void theCodeReadsAsItsText() {
        QFETCH(QString, text);
        QFETCH(int, side);
        const QImage image = QrCodeImages::render(text, side);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.width() >= side);
        // White at the edges (the quiet zone), the code in the middle.
        QCOMPARE(QColor(image.pixel(0, 0)), QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(image.width() - 1, image.height() - 1)), QColor(Qt::white));
        const std::optional<QString> decoded = pairing::decode(image);
        QVERIFY2(decoded.has_value(), "the picture does not read as a QR code");
        QVERIFY2(*decoded == text, "the code does not read as its text");
    }

    void theCodeUsesTheSquare() {
        // A payload of this size needs 37 modules: 5 pixels each leaves more
        // than two modules of white on each side of 216.
        const QImage image = QrCodeImages::render(pairing::hotspotPayload(), 216);
        QCOMPARE(image.size(), QSize(216, 216));
        QRect ink;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
            }
        }
        QCOMPARE(ink.size(), QSize(185, 185)); // 37 modules of 5 pixels
        QCOMPARE(ink.topLeft(), QPoint(15, 15)); // centred
    }

    void nothingToDraw_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("too long for a code") << QString(8000, QLatin1Char('a'));
    }
    void nothingToDraw() {
        QFETCH(QString, text);
        QVERIFY(QrCodeImages::render(text, 216).isNull());
    }

    // --- title bar ------------------------------------------------------------------------------

    void theBarSendsItsAreasOnce() {
        FakeHostInstance instance;
        instance.host.setUnscripted(FakeReply::null());
        Shell::setup();
        PcBarState bar({});
        QVERIFY(!bar.started());
        QCOMPARE(instance.host.count(QStringLiteral("setHitTestArea")), 0); // not before the bar is made
        bar.initState();
        bar.initState();
        test::spin();
        const QList<RecordedCall> calls = instance.host.callsTo(QStringLiteral("setHitTestArea"));
        QCOMPARE(calls.size(), 1);
        const QCborArray areas = calls.at(0).arguments();
        QCOMPARE(areas.size(), 6);
        const struct {
            qint64 code;
            double x, width;
        } expected[] = {{1, -239, 40}, {1, -175, 40}, {1, -109, 40}, {1, -73, 40}, {1, -37, 40}, {2, 0, 65536}};
        for (int i = 0; i < 6; ++i) {
            const QCborMap a = areas.at(i).toMap();
            QCOMPARE(a.keys(), (QList<QCborValue>{QStringLiteral("type"), QStringLiteral("code"), QStringLiteral("x"),
                                                  QStringLiteral("y"), QStringLiteral("width"), QStringLiteral("height")}));
            QCOMPARE(a.value(QStringLiteral("type")).toString(), QStringLiteral("size"));
            QCOMPARE(a.value(QStringLiteral("code")).toInteger(), expected[i].code);
            QCOMPARE(a.value(QStringLiteral("x")).toDouble(), expected[i].x);
            QCOMPARE(a.value(QStringLiteral("y")).toDouble(), 0.0);
            QCOMPARE(a.value(QStringLiteral("width")).toDouble(), expected[i].width);
            QCOMPARE(a.value(QStringLiteral("height")).toDouble(), 50.0);
        }
    }

    // The window command goes first, then the bar's action; the maximize icon
    // follows the flag alone.
    void theBarsTaps() {
        FakeHostInstance instance;
        instance.host.setUnscripted(FakeReply::null());
        Shell::setup();
        QStringList order;
        instance.host.setOnCall([&](const RecordedCall &call) {
            if (call.method == QLatin1String("syscommand")) order.append(QString::number(call.arguments().at(0).toInteger()));
        });
        PcBarState::Actions actions;
        actions.onWebsite = [&] { order.append(QStringLiteral("website")); };
        actions.onSetting = [&] { order.append(QStringLiteral("setting")); };
        actions.onMinimize = [&] { order.append(QStringLiteral("minimized")); };
        actions.onClose = [&] { order.append(QStringLiteral("closed")); };
        PcBarState bar(actions);
        QSignalSpy flag(&bar, &PcBarState::maximizedChanged);
        QCOMPARE(bar.maximizeIcon(), QStringLiteral("qrc:/app/assets/svg/icon_head_max.svg"));
        bar.tapMinimize();
        bar.tapMaximize();
        QVERIFY(bar.maximized());
        QCOMPARE(bar.maximizeIcon(), QStringLiteral("qrc:/app/assets/svg/icon_head_shrink.svg"));
        bar.tapMaximize();
        QVERIFY(!bar.maximized());
        bar.tapWebsite();
        bar.tapSetting();
        bar.tapClose();
        test::spin();
        QCOMPARE(order, (QStringList{"61472", "minimized", "61488", "61728", "website", "setting", "61536", "closed"}));
        QCOMPARE(flag.count(), 2);
    }

    // The main window's bar: the web site through the host's shell, the
    // settings window with its statistics; minimize and close do nothing more.
    void theMainWindowsBarActions() {
        Home home;
        PcBarState *bar = home.controller->pcBarState();
        QVERIFY(bar);
        home.instance.host.clearCalls();
        bar->tapWebsite();
        test::spin();
        QCOMPARE(home.instance.host.callsTo(QStringLiteral("execute")).value(0).arguments(),
                 (QCborArray{QStringLiteral("open"), QStringLiteral("http://www.pellandor.example"), QCborValue(nullptr),
                             QCborValue(nullptr)}));
        bar->tapSetting();
        test::spin();
        QCOMPARE(home.statistics, QList<HomeStatistic>{HomeStatistic::homeClickSetting});
        QCOMPARE(home.instance.host.callsTo(QStringLiteral("createWindow")).value(0).arguments().at(0).toString(),
                 QStringLiteral("settings"));
        home.instance.host.clearCalls();
        bar->tapMinimize();
        bar->tapClose();
        test::spin();
        QCOMPARE(home.instance.host.methods(), (QStringList{"syscommand", "syscommand"}));
        QCOMPARE(home.statistics.size(), 1);
    }

    void theDownloadDialogNeedsANavigator() {
        DownloadCodeWidget::showDialog(nullptr); // nothing, and no failure
        RootNavigator navigator;
        DownloadCodeWidget::showDialog(&navigator);
        QCOMPARE(navigator.count(), 1);
        auto *card = qobject_cast<DownloadCodeWidget *>(navigator.top()->child());
        QVERIFY(card);
        QCOMPARE(card->caption(), QStringLiteral("Scan the code to download Pellandor APP"));
        const QString key = card->codeSource().mid(QStringLiteral("image://qrcode/").size());
        QCOMPARE(QrCodeImages::textOf(key), std::optional<QString>(QStringLiteral("http://www.pellandor.example")));
        navigator.pop();
        test::spin();
        QVERIFY(!QrCodeImages::textOf(key));
    }
};

QTEST_MAIN(TestPairingState)
#include "test_pairing_state.moc"
