// The main window's pairing views drawn offscreen: the title bar (its hit-test
// areas, icons, system commands, the linked phone's name and dot), the side
// bar (tabs and the app button with its download card), and the QR page in
// each of its states, with the QR code read back from the window's picture.
// The pictures are saved for a person to look at (HOME_VIEWS_ARTIFACTS).
#include "app/main/window_instance.h"
#include "app/pc/alert/pc_show_dialog.h"
#include "app/pc/home/home_page_controller.h"
#include "app/pc/home/qrcode_page.h"
#include "app/pc/screen_settings.h"
#include "app/pc/screen_theme.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "pairing_test_support.h"
#include "screen_colours.h"
#include "tests/transfer_pc_ui/gate_fakes.h"
#include "tests/transfer_pc_ui/history_fixture.h"
#include "app/transfer/api/document_factory.h"

#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"

#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQuickItem>
#include <QtTest>

#include <memory>

namespace {

QQuickItem *find(QQuickWindow *window, const QString &name) {
    QList<QQuickItem *> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == name && item->isVisible()) return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

/// Every visible item under `root` with that name (every one for an empty name).
QList<QQuickItem *> findAll(QQuickItem *root, const QString &name) {
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item->isVisible()) continue;
        if (name.isEmpty() || item->objectName() == name) found.append(item);
        pending.append(item->childItems());
    }
    return found;
}

QRectF inWindow(QQuickItem *item) {
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

void tap(QQuickWindow *window, QPointF at) {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

bool tapItem(QQuickWindow *window, const QString &name) {
    QQuickItem *item = find(window, name);
    if (!item) return false;
    tap(window, inWindow(item).center());
    return true;
}

QString artifacts() {
    const QString folder = qEnvironmentVariable("HOME_VIEWS_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

QCoro::Task<std::shared_ptr<DocumentFactory>> factoryOnce(SharedFuture<std::shared_ptr<DocumentFactory>> made) {
    std::shared_ptr<DocumentFactory> factory = co_await made;
    co_return factory;
}

QString save(const QImage &picture, const QString &name) {
    const QString path = artifacts() + QLatin1Char('/') + name;
    picture.save(path);
    return path;
}

// The part of the window's picture that an item covers.
QImage grabItem(QQuickWindow *window, QQuickItem *item) {
    const QImage whole = window->grabWindow();
    const qreal dpr = whole.devicePixelRatio();
    const QRectF r = inWindow(item);
    return whole.copy(QRect(int(r.x() * dpr), int(r.y() * dpr), int(r.width() * dpr), int(r.height() * dpr)));
}

// What the main window told the parts beside it.
struct Recorded {
    QList<HomeStatistic> statistics;
    int reloads = 0;
};

struct Window {
    FakeHostTransport host;
    std::unique_ptr<WindowInstance> instance;

    explicit Window(Recorded &recorded, QSize size = QSize(1000, 660),
                    const std::function<void(HomePageHooks &)> &more = {}) {
        HomePageHooks hooks;
        hooks.statistic = [&recorded](HomeStatistic s, const QString &) { recorded.statistics.append(s); };
        hooks.reload = [&recorded] { ++recorded.reloads; };
        if (more) {
            more(hooks);
        }
        HomePageHooks::defaults() = hooks;
        host.setUnscripted(FakeReply::null());
        instance = std::make_unique<WindowInstance>(host);
        instance->setMainWindowSetup([]() -> QCoro::Task<> { co_return; });
        test::run(instance->main({"--route", "/"}));
        window()->resize(size);
    }
    ~Window() {
        instance.reset();
        HomePageHooks::defaults() = HomePageHooks{};
        test::spin();
    }
    QQuickWindow *window() const { return instance->window(); }
    HomePageController *home() const { return qobject_cast<HomePageController *>(instance->controller()); }
    bool ready() {
        if (!QTest::qWaitForWindowExposed(window())) return false;
        return QTest::qWaitFor([this] { return home()->pageIndex() == HomePageController::qrcodePage; }, 5000);
    }
    /// What the phone link's code sets at the end of a start, then the
    /// rebuild it asks for.
    void pair(const QString &payload, bool noNetwork, bool ipMode, const QString &ssid) {
        home()->setWifiUri(payload);
        home()->setNoNetwork(noNetwork);
        home()->setIpMode(ipMode);
        home()->setSsid(ssid);
        home()->update({QStringLiteral("qrcodeId"), QStringLiteral("backupId")});
    }
    QList<qint64> syscommands() const {
        QList<qint64> codes;
        for (const RecordedCall &call : host.callsTo(QStringLiteral("syscommand"))) {
            codes.append(call.arguments().at(0).toInteger());
        }
        return codes;
    }
};

QCborMap area(int code, double x, double width) {
    QCborMap map;
    map.insert(QStringLiteral("type"), QStringLiteral("size"));
    map.insert(QStringLiteral("code"), code);
    map.insert(QStringLiteral("x"), x);
    map.insert(QStringLiteral("y"), 0.0);
    map.insert(QStringLiteral("width"), width);
    map.insert(QStringLiteral("height"), 50.0);
    return map;
}

// Whether the picture holds a pixel near the colour.
bool holdsColour(const QImage &picture, QColor colour, int tolerance = 40) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) <
                tolerance) {
                return true;
            }
        }
    }
    return false;
}

int distinctColours(const QImage &picture) {
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); y += 2) {
        for (int x = 0; x < img.width(); x += 2) {
            seen.insert(img.pixel(x, y));
        }
    }
    return int(seen.size());
}

} // namespace

class TestPairingViews : public QObject {
    Q_OBJECT
    std::unique_ptr<pairing::ConsoleTap> _console;

private slots:
    void initTestCase() { _console = std::make_unique<pairing::ConsoleTap>(); }

    // Every line the views, Qt and the test printed: no passphrase, no Base64
    // of it, no payload.
    void cleanupTestCase() {
        const QStringList leaked = _console->leaked();
        _console.reset();
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join(QStringLiteral(", ")) + " on the console"));
    }

    // --- title bar ---------------------------------------------------------------------

    void theTitleBarTellsTheHostItsAreasOnce() {
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        const QList<RecordedCall> calls = w.host.callsTo(QStringLiteral("setHitTestArea"));
        QCOMPARE(calls.size(), 1);
        const QCborArray expected{area(1, -239, 40), area(1, -175, 40), area(1, -109, 40),
                                  area(1, -73, 40),  area(1, -37, 40),  area(2, 0, 65536)};
        QCOMPARE(calls.at(0).arguments(), expected);
        // Before the window is shown, so before its first frame.
        const QStringList methods = w.host.methods();
        QVERIFY(methods.indexOf(QStringLiteral("setHitTestArea")) < methods.indexOf(QStringLiteral("showWindow")));

        // Rebuilds of the bar and changes of the window's size send nothing more.
        w.home()->update({QStringLiteral("topBarId")});
        w.home()->update();
        w.window()->resize(1300, 800);
        QTRY_COMPARE(w.window()->width(), 1300);
        test::spin();
        QCOMPARE(w.host.count(QStringLiteral("setHitTestArea")), 1);
    }

    void theIconsSitAtTheStartOfTheirAreas_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("as opened") << QSize(1000, 660);
        QTest::newRow("the smallest size") << QSize(768, 576);
        QTest::newRow("wide") << QSize(1600, 900);
    }
    void theIconsSitAtTheStartOfTheirAreas() {
        QFETCH(QSize, size);
        Recorded recorded;
        Window w(recorded, size);
        QVERIFY(w.ready());
        QTRY_COMPARE(w.window()->size(), size);
        QQuickWindow *window = w.window();
        const int right = size.width();
        const struct {
            const char *name;
            int x;
        } icons[] = {{"barWebsite", -239}, {"barSetting", -175}, {"barMinimize", -109}, {"barMaximize", -73}, {"barClose", -37}};
        for (const auto &icon : icons) {
            const QString name = QLatin1String(icon.name);
            QTRY_COMPARE(inWindow(find(window, name + "Picture")), QRectF(right + icon.x, 13, 24, 24));
            QCOMPARE(inWindow(find(window, name + "Area")), QRectF(right + icon.x, 0, 40, 50));
        }
        QCOMPARE(inWindow(find(window, "barLogo")), QRectF(20, 12, 131, 26));
        // The divider lies between the settings and the minimize icons.
        const QRectF divider = inWindow(find(window, "barDivider"));
        QVERIFY(divider.left() > right - 175 + 24 && divider.right() < right - 109);
        // The middle fills what the logo and the icons leave.
        const QRectF middle = inWindow(find(window, "barMiddle"));
        QVERIFY(middle.left() >= 151 && middle.right() <= right - 239);
    }

    void theIconsReachTheWindowsCommands_data() {
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QList<qint64>>("commands");
        QTest::addColumn<int>("executes");
        QTest::addColumn<int>("settingsWindows");
        QTest::newRow("minimize") << QStringList{"barMinimize"} << QList<qint64>{61472} << 0 << 0;
        QTest::newRow("maximize") << QStringList{"barMaximize"} << QList<qint64>{61488} << 0 << 0;
        QTest::newRow("maximize, then restore")
            << QStringList{"barMaximize", "barMaximize"} << QList<qint64>{61488, 61728} << 0 << 0;
        QTest::newRow("close") << QStringList{"barClose"} << QList<qint64>{61536} << 0 << 0;
        QTest::newRow("website") << QStringList{"barWebsite"} << QList<qint64>{} << 1 << 0;
        QTest::newRow("settings") << QStringList{"barSetting"} << QList<qint64>{} << 0 << 1;
    }
    void theIconsReachTheWindowsCommands() {
        QFETCH(QStringList, taps);
        QFETCH(QList<qint64>, commands);
        QFETCH(int, executes);
        QFETCH(int, settingsWindows);
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        w.host.clearCalls();
        recorded.statistics.clear();
        for (const QString &icon : taps) {
            QVERIFY(tapItem(w.window(), icon + "Picture"));
        }
        QTRY_COMPARE(w.syscommands(), commands);
        QTRY_COMPARE(w.host.count(QStringLiteral("execute")), executes);
        if (executes) {
            QCOMPARE(w.host.callsTo(QStringLiteral("execute")).at(0).arguments(),
                     (QCborArray{QStringLiteral("open"), QStringLiteral("http://www.pellandor.example"), QCborValue(nullptr),
                                 QCborValue(nullptr)}));
        }
        QTRY_COMPARE(w.host.count(QStringLiteral("createWindow")), settingsWindows);
        if (settingsWindows) {
            QCOMPARE(w.host.callsTo(QStringLiteral("createWindow")).at(0).arguments().at(0).toString(),
                     QStringLiteral("settings"));
            QCOMPARE(recorded.statistics, QList<HomeStatistic>{HomeStatistic::homeClickSetting});
        } else {
            QCOMPARE(recorded.statistics, QList<HomeStatistic>{});
        }
    }

    // The tap turns the flag over; the picture follows when the bar is next
    // built or the window's size changes.
    void theMaximizeIconChangesWhenTheBarIsNextBuilt() {
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        auto picture = [&] { return find(window, "barMaximizePicture")->property("source").toUrl().fileName(); };
        QCOMPARE(picture(), QStringLiteral("icon_head_max.svg"));
        QVERIFY(tapItem(window, "barMaximizePicture"));
        QTRY_VERIFY(w.home()->pcBarState()->maximized());
        QCOMPARE(picture(), QStringLiteral("icon_head_max.svg"));
        window->resize(1400, 900); // what the host's maximize brings about
        QTRY_COMPARE(picture(), QStringLiteral("icon_head_shrink.svg"));

        QVERIFY(tapItem(window, "barMaximizePicture"));
        QTRY_VERIFY(!w.home()->pcBarState()->maximized());
        QCOMPARE(picture(), QStringLiteral("icon_head_shrink.svg"));
        w.home()->update({QStringLiteral("topBarId")});
        QTRY_COMPARE(picture(), QStringLiteral("icon_head_max.svg"));
        QCOMPARE(w.syscommands(), (QList<qint64>{61488, 61728}));
    }

    void thePeerNameAndItsDot_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QColor>("dot"); // invalid: nothing shown
        QTest::addColumn<QString>("artifact");
        QTest::newRow("no phone") << QString() << false << QColor() << QString();
        QTest::newRow("no name, linked") << QString() << true << QColor() << QString();
        QTest::newRow("linked") << QStringLiteral("Pixel 7") << true << QColor("#22B14C")
                                << QStringLiteral("title-bar-linked.png");
        QTest::newRow("the link dropped") << QStringLiteral("Pixel 7") << false << QColor("#E5484D")
                                          << QStringLiteral("title-bar-dropped.png");
    }
    void thePeerNameAndItsDot() {
        QFETCH(QString, name);
        QFETCH(bool, connected);
        QFETCH(QColor, dot);
        QFETCH(QString, artifact);
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        w.home()->setPeerName(name);
        w.home()->setConnected(connected);
        w.home()->update({QStringLiteral("topBarId")});
        test::spin();
        QQuickItem *middle = find(window, "barMiddle");
        QVERIFY(middle);
        QTRY_VERIFY(find(window, "pcBar"));
        const QImage picture = grabItem(window, middle);
        if (!dot.isValid()) {
            QVERIFY(!find(window, "barPeer"));
            QCOMPARE(distinctColours(picture), 1); // nothing drawn at all
            return;
        }
        QTRY_VERIFY(find(window, "barPeer"));
        QCOMPARE(find(window, "barPeerName")->property("text").toString(), name);
        QCOMPARE(find(window, "barPeerDot")->property("color").value<QColor>(), dot);
        // Centred in the middle, the dot after the name; the picture shows both.
        const QRectF peer = inWindow(find(window, "barPeer"));
        QVERIFY(qAbs(peer.center().x() - inWindow(middle).center().x()) <= 1);
        QVERIFY(inWindow(find(window, "barPeerDot")).left() > inWindow(find(window, "barPeerName")).right());
        QVERIFY(holdsColour(picture, dot, 30));
        const QImage bar = grabItem(window, find(window, "pcBar"));
        qInfo().noquote() << "the title bar:" << save(bar, artifact);
    }

    // In either look the bars' pictures are the look's own and stand out
    // from the bar: the window icons and the plain tabs (grey marks alone on
    // the bar) by 4:1 at their strongest pixel, the blue pictures on their
    // own pale or muted ground by 3:1; the labels read (4.5:1 on dark, the
    // light look's established colours above 3:1).
    void theBarPicturesStandOutInEitherLook_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("textContrast");
        QTest::newRow("light") << false << 3.0;
        QTest::newRow("dark") << true << 4.5;
    }
    void theBarPicturesStandOutInEitherLook() {
        QFETCH(bool, dark);
        QFETCH(double, textContrast);
        const test::ForcedPalette palette(dark);
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        w.home()->setPeerName(QStringLiteral("Pixel 7"));
        w.home()->setConnected(true);
        w.home()->update({QStringLiteral("topBarId")});
        QTRY_VERIFY(find(window, "barPeer"));

        struct Mark {
            const char *name;
            double contrast;
            bool ownGround; // measured against the picture's own ground
        };
        const Mark marks[] = {{"barWebsitePicture", 4.0, false},  {"barSettingPicture", 4.0, false},
                              {"barMinimizePicture", 4.0, false}, {"barMaximizePicture", 4.0, false},
                              {"barClosePicture", 4.0, false},    {"transferTabPicture", 3.0, true},
                              {"videoDownloaderTabPicture", 4.0, false}, {"backupTabPicture", 4.0, false},
                              {"downloadAppPicture", 3.0, true},  {"barLogo", 3.0, true}};
        for (const Mark &mark : marks) {
            QQuickItem *picture = find(window, QLatin1String(mark.name));
            QVERIFY2(picture, mark.name);
            QTRY_COMPARE(picture->property("status").toInt(), 1); // Ready: the look's variant exists
            const QString file = picture->property("source").toUrl().fileName();
            QVERIFY2(file.contains(QLatin1String("_dark.")) == dark, qPrintable(file));
        }
        test::spin(std::chrono::milliseconds(50));
        const QImage whole = window->grabWindow();
        const QColor bar = test::dominantColour(whole, inWindow(find(window, "pcBar")).toRect());
        const QColor side = test::dominantColour(whole, inWindow(find(window, "selectSideBar")).toRect());
        QVERIFY(dark ? test::relativeLuminance(bar) < 0.06 : test::relativeLuminance(bar) > 0.6);
        QVERIFY(dark ? test::relativeLuminance(side) < 0.06 : test::relativeLuminance(side) > 0.6);
        for (const Mark &mark : marks) {
            const QRect r = inWindow(find(window, QLatin1String(mark.name))).toRect();
            const QColor ground = mark.ownGround ? test::dominantColour(whole, r)
                                                 : test::dominantColour(whole, r.adjusted(-8, -8, 8, 8));
            const double contrast = test::strongestContrast(whole, r, ground);
            QVERIFY2(contrast >= mark.contrast, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                               .arg(QLatin1String(mark.name), ground.name())
                                                               .arg(contrast, 0, 'f', 2)));
        }
        for (const char *name : {"barPeerName", "transferTabLabel", "videoDownloaderTabLabel", "backupTabLabel",
                                 "downloadAppLabel"}) {
            QQuickItem *label = find(window, QLatin1String(name));
            const QColor colour = label->property("color").value<QColor>();
            const QColor ground = test::dominantColour(whole, inWindow(label).toRect());
            const double contrast = test::contrastRatio(colour, ground);
            QVERIFY2(contrast >= textContrast, qPrintable(QStringLiteral("%1 (%2) on %3: %4:1")
                                                              .arg(QLatin1String(name), colour.name(), ground.name())
                                                              .arg(contrast, 0, 'f', 2)));
        }
        if (dark) {
            qInfo().noquote() << "the title bar, dark:"
                              << save(grabItem(window, find(window, "pcBar")), QStringLiteral("title-bar-linked-dark.png"));
            qInfo().noquote() << "the side bar, dark:"
                              << save(grabItem(window, find(window, "selectSideBar")),
                                      QStringLiteral("side-bar-transfer-dark.png"));
        }
    }

    // The transfer page inside the window, rows in progress, finished and
    // failed. On dark, the page and its bar take the window's own colours,
    // so frame and page read as one.
    void theTransferPageInTheWindow_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theTransferPageInTheWindow() {
        QFETCH(bool, dark);
        const test::ForcedPalette palette(dark);
        auto link = std::make_shared<FakeGateLink>();
        link->local.osVer = QStringLiteral("10.0.19045");
        TransferGatePageState::linkProvider = [link]() -> std::shared_ptr<TransferGateLink> { return link; };
        struct Reset {
            ~Reset() { TransferGatePageState::linkProvider = nullptr; }
        } reset;
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        w.home()->setPeerName(QStringLiteral("Pixel 7"));
        w.home()->setConnected(true);
        w.home()->update({QStringLiteral("topBarId"), QStringLiteral("transferId")});
        w.home()->jumpToTransferGatePage();
        QTRY_VERIFY(find(window, "transferGatePage"));
        auto *state = qobject_cast<TransferGatePageState *>(
            find(window, "transferGatePage")->property("pageState").value<QObject *>());
        QVERIFY(state && state->bloc());

        auto sent = gatefake::session("S", TransferType::send,
                                      {gatefake::file("holiday.mp4", 52428800, MediaType::video),
                                       gatefake::file("budget.xlsx", 20480)});
        state->bloc()->transferSession(sent);
        auto moving = std::static_pointer_cast<FileTransferRecord>(sent->records().at(0));
        moving->setState(TransferState::transfering);
        state->bloc()->transferStarted(sent, moving);
        state->bloc()->transferProgressChanged(moving, 31457280, 52428800);
        auto failed = std::static_pointer_cast<FileTransferRecord>(sent->records().at(1));
        failed->setState(TransferState::failure);
        state->bloc()->transferFailed(sent, failed);
        auto received = gatefake::session("R", TransferType::receive);
        auto notes = gatefake::file("meeting notes.pdf", 245760);
        received->records().push_back(notes);
        state->bloc()->transferRecord(received, notes);
        notes->setState(TransferState::finished);
        state->bloc()->transferCompleted(received, notes);
        QTRY_VERIFY(find(window, "fileCellProgressBar"));
        QTRY_VERIFY(find(window, "fileCellOpenBar"));
        QTRY_VERIFY(find(window, "cellFailureMark"));
        // Every picture there (the row pictures are decoded off the loop).
        QVERIFY(QTest::qWaitFor([&] {
            QList<QQuickItem *> pending{window->contentItem()};
            while (!pending.isEmpty()) {
                QQuickItem *item = pending.takeFirst();
                if (item->isVisible() && item->inherits("QQuickImageBase") && item->property("status").toInt() != 1) {
                    return false;
                }
                pending.append(item->childItems());
            }
            return true;
        }, 10000));
        const QImage whole = window->grabWindow();
        qInfo().noquote() << "the transfer page in the window:"
                          << save(whole, dark ? QStringLiteral("main-window-transfer-dark.png")
                                              : QStringLiteral("main-window-transfer.png"));
        const ScreenTheme theme(dark);
        const QColor page = test::dominantColour(whole, inWindow(find(window, "transferRows")).toRect());
        const QColor selectBar = test::dominantColour(whole, inWindow(find(window, "transferSelectBar")).toRect());
        const QColor titleBar = test::dominantColour(whole, inWindow(find(window, "pcBar")).toRect());
        if (dark) {
            QCOMPARE(page, theme.background());
            QCOMPARE(selectBar, titleBar);
        } else {
            QCOMPARE(page, QColor("#f4f6f9")); // the page's own light ground
            QCOMPARE(selectBar, QColor("#ffffff"));
        }
        state->stop();
    }

    // --- side bar ----------------------------------------------------------------------

    void theSelectedTabShowsItsHoverPicture_data() {
        QTest::addColumn<QString>("tap");
        QTest::addColumn<int>("selected"); // which of the three
        QTest::newRow("transfer") << QString() << 0;
        QTest::newRow("video downloader") << QStringLiteral("videoDownloaderTab") << 1;
        QTest::newRow("backup") << QStringLiteral("backupTab") << 2;
    }
    void theSelectedTabShowsItsHoverPicture() {
        QFETCH(QString, tap);
        QFETCH(int, selected);
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        w.home()->setBackupWifiUri(QStringLiteral("http://h/1?t=5"));
        if (!tap.isEmpty()) {
            QVERIFY(tapItem(window, tap));
        }
        QTRY_COMPARE(w.home()->tabIndex(), (QList<int>{0, 3, 4}).at(selected));
        test::spin();
        const struct {
            const char *name;
            const char *icon;
            const char *hover;
            int height;
        } tabs[] = {{"transferTab", "icon_left_scan", "left_scan_hover", 72},
                    {"videoDownloaderTab", "icon_left_download", "left_download_hover", 85},
                    {"backupTab", "icon_backup_download", "left_backup_hover", 64}};
        qreal top = 58;
        for (int i = 0; i < 3; ++i) {
            const QString name = QLatin1String(tabs[i].name);
            QTRY_VERIFY(find(window, name));
            QCOMPARE(inWindow(find(window, name)), QRectF(0, top, 70, tabs[i].height));
            top += tabs[i].height;
            QQuickItem *picture = find(window, name + "Picture");
            QCOMPARE(picture->property("source").toUrl().fileName(),
                     QLatin1String(i == selected ? tabs[i].hover : tabs[i].icon) + QStringLiteral(".png"));
            QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
            QCOMPARE(inWindow(picture).size(), QSizeF(36, 36));
            QCOMPARE(find(window, name + "Label")->property("font").value<QFont>().bold(), i == selected);
        }
        const QString shot = save(grabItem(window, find(window, "selectSideBar")),
                                  QStringLiteral("side-bar-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
        qInfo().noquote() << "the side bar:" << shot;
    }

    // The app button at the foot of the side bar and "Not installed?" on the
    // QR page open the same card; only the button reports a click.
    void theAppDownloadCard_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QList<HomeStatistic>>("statistics");
        QTest::newRow("the side bar's app button")
            << QStringLiteral("downloadAppButton") << QList<HomeStatistic>{HomeStatistic::homeClickDownload};
        QTest::newRow("not installed?") << QStringLiteral("qrNotInstalled") << QList<HomeStatistic>{};
    }
    void theAppDownloadCard() {
        QFETCH(QString, trigger);
        QFETCH(QList<HomeStatistic>, statistics);
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        QTRY_VERIFY(find(window, trigger));
        const QRectF button = inWindow(find(window, "downloadAppButton"));
        QCOMPARE(button.bottom(), 660.0 - 10);
        QCOMPARE(inWindow(find(window, "downloadAppPicture")).size(), QSizeF(40, 40));
        QCOMPARE(find(window, "downloadAppLabel")->property("text").toString(), QStringLiteral("Pellandor App"));

        recorded.statistics.clear();
        QVERIFY(tapItem(window, trigger));
        QTRY_VERIFY(find(window, "downloadCodeWidget"));
        QCOMPARE(recorded.statistics, statistics);
        QQuickItem *card = find(window, "downloadCodeWidget");
        QVERIFY(qAbs(inWindow(card).center().x() - 500) <= 1 && qAbs(inWindow(card).center().y() - 330) <= 1);
        QCOMPARE(find(window, "downloadCodeCaption")->property("text").toString(),
                 QStringLiteral("Scan the code to download Pellandor APP"));
        QTRY_COMPARE(find(window, "downloadCode")->property("status").toInt(), 1);
        const QImage picture = window->grabWindow();
        QCOMPARE(pairing::decode(picture), std::optional<QString>(ScreenSettings::current().webSite()));
        qInfo().noquote() << "the app-download card:" << save(picture, QStringLiteral("app-download-card.png"));

        tap(window, QPointF(90, 600)); // outside the card
        QTRY_VERIFY(!find(window, "downloadCodeWidget"));
        QCOMPARE(w.instance->navigator()->count(), 0);
    }

    // --- QR page --------------------------------------------------------------------------

    void theQrPageInEachState_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("noNetwork");
        QTest::addColumn<bool>("ipMode");
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("look"); // "code", "loading", "reload"
        QTest::addColumn<QString>("networkText"); // "" when the row is not shown
        QTest::addColumn<QString>("artifact");
        QTest::newRow("hotspot mode") << pairing::hotspotPayload() << false << false << pairing::hotspotName
                                      << "code" << "" << "qr-page-hotspot.png";
        QTest::newRow("IP mode on a Wi-Fi network") << pairing::ipPayload() << false << true << pairing::wifiName
                                                    << "code" << "Network: HomeNet 5G" << "qr-page-ip-mode.png";
        QTest::newRow("IP mode on a wired network") << pairing::ipPayload(QString()) << false << true << QString()
                                                    << "code" << "" << "qr-page-ip-mode-wired.png";
        QTest::newRow("still starting") << QString() << false << false << QString() << "loading" << ""
                                        << "qr-page-loading.png";
        QTest::newRow("no network") << QString() << true << false << QString() << "reload" << ""
                                    << "qr-page-reload.png";
    }
    void theQrPageInEachState() {
        QFETCH(QString, payload);
        QFETCH(bool, noNetwork);
        QFETCH(bool, ipMode);
        QFETCH(QString, ssid);
        QFETCH(QString, look);
        QFETCH(QString, networkText);
        QFETCH(QString, artifact);
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        w.pair(payload, noNetwork, ipMode, ssid);
        QTRY_VERIFY(find(window, "qrWidget"));

        QCOMPARE(find(window, "qrBannerText")->property("text").toString(),
                 QStringLiteral("It requires Pellandor client version 2.0 or later to connect to mobile"));
        QCOMPARE(find(window, "qrInstructions")->property("text").toString(),
                 QStringLiteral("Open the Pellandor APP > Share to pc, Then scan the code to connect"));
        QCOMPARE(find(window, "qrNotInstalled")->property("text").toString(), QStringLiteral("Not installed?"));
        QVERIFY(find(window, "qrHistoryButton"));
        QCOMPARE(find(window, "qrCaption")->property("text").toString(), QStringLiteral("scan the code to connect"));
        const QRectF card = inWindow(find(window, "qrWidget"));
        QCOMPARE(card.size(), QSizeF(280, 292));
        QVERIFY(qAbs(card.center().x() - (70 + 930 / 2.0)) <= 1); // centred in the page
        QCOMPARE(inWindow(find(window, "qrSquare")), QRectF(card.x() + 32, card.y() + 32, 216, 216));

        // The warning lines of IP mode.
        QQuickItem *sameNetwork = find(window, "qrSameNetwork");
        QCOMPARE(sameNetwork != nullptr, ipMode);
        if (sameNetwork) {
            QCOMPARE(sameNetwork->property("text").toString(),
                     QStringLiteral("Please let your mobile Phone and PC scan the code under the same network"));
        }
        QQuickItem *network = find(window, "qrNetworkName");
        QCOMPARE(network != nullptr, !networkText.isEmpty());
        if (network) {
            QCOMPARE(network->property("text").toString(), networkText);
            QTRY_COMPARE(find(window, "qrNetworkIcon")->property("status").toInt(), 1);
        }
        // The whole column fits the page at the smallest window size too.
        const QRectF last = inWindow(find(window, network ? "qrNetworkRow" : sameNetwork ? "qrSameNetwork" : "qrHistoryButton"));
        QVERIFY(last.bottom() <= 660);

        if (look == QLatin1String("code")) {
            QVERIFY(!find(window, "qrAnimation"));
            QQuickItem *code = find(window, "qrCode");
            QVERIFY(code);
            QTRY_COMPARE(code->property("status").toInt(), 1);
            QCOMPARE(inWindow(code), inWindow(find(window, "qrSquare")));
            // The address names no payload.
            QVERIFY(!code->property("source").toString().contains(payload));
        } else {
            QVERIFY(!find(window, "qrCode"));
            QTRY_VERIFY(find(window, "qrAnimation"));
            const bool loading = look == QLatin1String("loading");
            QCOMPARE(find(window, "qrLoadingAnimation") != nullptr, loading);
            QCOMPARE(find(window, "qrReloadPicture") != nullptr, !loading);
            QCOMPARE(find(window, "qrReloadIcon") != nullptr, !loading);
            QCOMPARE(find(window, "qrPlaceholderText")->property("text").toString(),
                     loading ? QStringLiteral("Loading") : QStringLiteral("Reload"));
            if (loading) {
                QTRY_COMPARE(find(window, "qrLoadingAnimation")->property("status").toInt(), 2); // Ready
            } else {
                QTRY_COMPARE(find(window, "qrReloadPicture")->property("status").toInt(), 1);
                QTRY_COMPARE(find(window, "qrReloadIcon")->property("status").toInt(), 1);
                QCOMPARE(inWindow(find(window, "qrReloadIcon")).size(), QSizeF(73, 73));
            }
        }

        test::spin(std::chrono::milliseconds(50));
        const QImage picture = window->grabWindow();
        qInfo().noquote() << "the QR page:" << save(picture, artifact);
        const std::optional<QString> decoded = pairing::decode(picture);
        if (look == QLatin1String("code")) {
            QVERIFY2(decoded.has_value(), "no QR code in the window's picture");
            QVERIFY2(*decoded == payload, "the QR code does not read as the payload");
        } else {
            QVERIFY2(!decoded.has_value(), "the placeholder reads as a QR code");
        }
    }

    // With the dark colours the code still reads (it brings its own white).
    void theQrPageInTheDarkTheme() {
        {
            const test::ForcedPalette dark(true);
            Recorded recorded;
            Window w(recorded);
            QVERIFY(w.ready());
            w.home()->setPeerName(QStringLiteral("Pixel 7"));
            w.home()->setConnected(true);
            w.pair(pairing::ipPayload(), false, true, pairing::wifiName);
            w.home()->update({QStringLiteral("topBarId")});
            QTRY_VERIFY(find(w.window(), "qrCode"));
            QTRY_COMPARE(find(w.window(), "qrCode")->property("status").toInt(), 1);
            test::spin(std::chrono::milliseconds(50));
            const QImage picture = w.window()->grabWindow();
            qInfo().noquote() << "the QR page, dark:" << save(picture, QStringLiteral("qr-page-dark.png"));
            const std::optional<QString> decoded = pairing::decode(picture);
            QVERIFY2(decoded && *decoded == pairing::ipPayload(), "the QR code does not read as the payload");
        }
    }

    // The Reload look turns to the loading look at the tap itself and keeps it
    // until the page is rebuilt; a second tap while loading does nothing.
    void reloadShowsLoadingUntilTheNextRebuild() {
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        w.pair(QString(), true, false, QString());
        QTRY_VERIFY(find(window, "qrReloadArea"));
        QVERIFY(tapItem(window, "qrReloadArea"));
        QCOMPARE(recorded.reloads, 1);
        QVERIFY(w.home()->qrcodePageState()->qrWidget()->placeholderWidget()->isLoading());
        QTRY_VERIFY(find(window, "qrLoadingAnimation"));
        QVERIFY(!find(window, "qrReloadPicture"));
        tap(window, inWindow(find(window, "qrAnimation")).center());
        test::spin();
        QCOMPARE(recorded.reloads, 1);

        // Other parts' rebuilds leave it loading.
        w.home()->update({QStringLiteral("topBarId"), QStringLiteral("leftBarId")});
        test::spin();
        QVERIFY(find(window, "qrLoadingAnimation"));

        // The start ended without a payload again: the Reload look is back.
        w.home()->update({QStringLiteral("qrcodeId"), QStringLiteral("backupId")});
        QTRY_VERIFY(find(window, "qrReloadPicture"));
        QVERIFY(!find(window, "qrLoadingAnimation"));

        // This time it ends with a payload: the code.
        QVERIFY(tapItem(window, "qrReloadArea"));
        QCOMPARE(recorded.reloads, 2);
        w.pair(pairing::hotspotPayload(), true, false, pairing::hotspotName);
        QTRY_VERIFY(find(window, "qrCode"));
        QTRY_COMPARE(find(window, "qrCode")->property("status").toInt(), 1);
        const std::optional<QString> decoded = pairing::decode(window->grabWindow());
        QVERIFY2(decoded && *decoded == pairing::hotspotPayload(), "the QR code does not read as the payload");
    }

    void theLoadingAnimationMoves() {
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        w.pair(QString(), false, false, QString());
        QTRY_VERIFY(find(window, "qrLoadingAnimation"));
        QTRY_COMPARE(find(window, "qrLoadingAnimation")->property("status").toInt(), 2);
        QQuickItem *square = find(window, "qrSquare");
        // The animation draws, in the accent colour (waited for: on a loaded
        // machine the first frames may come before the shapes have grown).
        QImage first;
        QTRY_VERIFY_WITH_TIMEOUT((first = grabItem(window, square), holdsColour(first, QColor("#2F7BF6"), 60)) &&
                                     distinctColours(first) > 3,
                                 10000);
        QImage later;
        QTRY_VERIFY_WITH_TIMEOUT((later = grabItem(window, square)) != first, 5000);
        save(first, QStringLiteral("qr-loading-frame-1.png"));
        save(later, QStringLiteral("qr-loading-frame-2.png"));
    }

    void theHistoryButton() {
        Recorded recorded;
        Window w(recorded);
        QVERIFY(w.ready());
        recorded.statistics.clear();
        QVERIFY(tapItem(w.window(), "qrHistoryButton"));
        QTRY_COMPARE(w.home()->pageIndex(), int(HomePageController::historyPage));
        QCOMPARE(recorded.statistics, (QList<HomeStatistic>{HomeStatistic::qrcodePageOut, HomeStatistic::historyPageIn,
                                                            HomeStatistic::homeClickHistory}));
    }

    // The history page: an empty slot until the document factory has come,
    // then the page, read afresh at every visit; its back arrow returns to
    // the QR page.
    void theHistoryPageInTheWindow_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theHistoryPageInTheWindow() {
        QFETCH(bool, dark);
        const test::ForcedPalette palette(dark);
        historyfake::Database database;
        const qint64 t = historyfake::at(2026, 12, 14, 11, 0);
        const QString notes = database.dir().filePath("meeting notes.pdf");
        QFile(notes).open(QIODevice::WriteOnly);
        test::run(historyfake::saveAll({
            historyfake::row("notes", "A", "meeting notes.pdf", t, TransferState::finished, TransferType::receive,
                             notes, 245760),
            historyfake::row("clip", "B", "holiday.mp4", t - 86400000, TransferState::failure, TransferType::send,
                             std::nullopt, 52428800),
        }));
        Promise<std::shared_ptr<DocumentFactory>> factory;
        Recorded recorded;
        Window w(recorded, QSize(1000, 660), [&factory](HomePageHooks &hooks) {
            hooks.documentFactory = [made = factory.future()] { return factoryOnce(made); };
        });
        QVERIFY(w.ready());
        QQuickWindow *window = w.window();
        QVERIFY(!w.home()->historyReady());
        QVERIFY(tapItem(window, "qrHistoryButton"));
        QTRY_COMPARE(w.home()->pageIndex(), int(HomePageController::historyPage));
        QVERIFY(!find(window, "historyPage"));

        factory.setValue(std::make_shared<WindowsDocumentFactory>(database.dir().path(), database.dir().path()));
        QTRY_VERIFY(w.home()->historyReady());
        QTRY_VERIFY(find(window, "historyPage"));
        QTRY_COMPARE(findAll(window->contentItem(), "transferFileCell").size(), 2);
        QCOMPARE(findAll(window->contentItem(), "historyDateText").size(), 2);
        QVERIFY(QTest::qWaitFor([&] {
            for (QQuickItem *item : findAll(window->contentItem(), QString())) {
                if (item->inherits("QQuickImageBase") && item->property("status").toInt() != 1) {
                    return false;
                }
            }
            return true;
        }, 10000));
        const QImage whole = window->grabWindow();
        qInfo().noquote() << "the history page in the window:"
                          << save(whole, dark ? QStringLiteral("main-window-history-dark.png")
                                              : QStringLiteral("main-window-history.png"));
        // The page lies in the page area, below the title bar, beside the side bar.
        const QRectF page = inWindow(find(window, "historyPage"));
        QCOMPARE(page, QRectF(70, 50, 930, 610));
        const ScreenTheme theme(dark);
        QCOMPARE(test::dominantColour(whole, inWindow(find(window, "historyRows")).toRect()),
                 dark ? theme.background() : QColor("#f4f6f9"));

        // Back: the QR page; the next visit reads the history again.
        QVERIFY(tapItem(window, "historyBackButton"));
        QTRY_COMPARE(w.home()->pageIndex(), int(HomePageController::qrcodePage));
        QVERIFY(!w.home()->historyShown());
        QTRY_VERIFY(!find(window, "historyPage"));
        test::run(historyfake::saveAll({historyfake::row("later", "C", "later.txt", t + 1000)}));
        QVERIFY(tapItem(window, "qrHistoryButton"));
        QTRY_COMPARE(findAll(window->contentItem(), "transferFileCell").size(), 3);
    }

    // --- the pictures -------------------------------------------------------------------------

    // A view names a picture by its light name and shows the dark variant
    // beside it while the theme is dark.
    void theDarkVariantOfAPicture_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QUrl>("shown");
        const QUrl close(QStringLiteral("qrc:/app/assets/svg/icon_head_close.svg"));
        const QUrl tab(QStringLiteral("qrc:/app/assets/pngs/left_scan_hover.png"));
        QTest::newRow("light: as named") << false << close << close;
        QTest::newRow("dark: svg") << true << close << QUrl(QStringLiteral("qrc:/app/assets/svg/icon_head_close_dark.svg"));
        QTest::newRow("dark: png") << true << tab << QUrl(QStringLiteral("qrc:/app/assets/pngs/left_scan_hover_dark.png"));
        const QUrl already(QStringLiteral("qrc:/app/assets/svg/logo_home_dark.svg"));
        QTest::newRow("dark: already the variant") << true << already << already;
        const QUrl bare(QStringLiteral("qrc:/app/assets/svg/noextension"));
        QTest::newRow("dark: no extension") << true << bare << bare;
        const QUrl dotted(QStringLiteral("qrc:/app/assets.v2/svg/icon"));
        QTest::newRow("dark: a dot in a folder only") << true << dotted << dotted;
    }
    void theDarkVariantOfAPicture() {
        QFETCH(bool, dark);
        QFETCH(QUrl, url);
        QFETCH(QUrl, shown);
        QCOMPARE(ScreenTheme(dark).picture(url), shown);
    }

    // Every dark picture has its light twin of the same size, and is drawn
    // anew (not a copy of it).
    void everyDarkPictureHasItsLightTwin() {
        int pairs = 0;
        QDirIterator it(QStringLiteral(":/app/assets"), QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString dark = it.next();
            const QFileInfo info(dark);
            if (!info.completeBaseName().endsWith(QLatin1String("_dark"))) {
                continue;
            }
            const QString light = info.path() + QLatin1Char('/') + info.completeBaseName().chopped(5) +
                                  QLatin1Char('.') + info.suffix();
            QVERIFY2(QFileInfo::exists(light), qPrintable(dark + " has no light twin"));
            QImageReader darkReader(dark);
            QImageReader lightReader(light);
            QCOMPARE(darkReader.size(), lightReader.size());
            const QImage darkImage = darkReader.read();
            QVERIFY2(!darkImage.isNull(), qPrintable(dark));
            QVERIFY2(darkImage != lightReader.read(), qPrintable(dark + " is its light twin"));
            ++pairs;
        }
        // title bar 7, side bar 7, transfer page 6
        QVERIFY2(pairs >= 20, qPrintable(QString::number(pairs)));
    }

    void everyPictureRenders_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        const char *const svgs[][3] = {{"logo_home", "131", "26"},          {"icon_bar_website", "24", "24"},
                                       {"icon_head_set", "24", "24"},       {"icon_head_minimize", "24", "24"},
                                       {"icon_head_max", "24", "24"},       {"icon_head_shrink", "24", "24"},
                                       {"icon_head_close", "30", "30"},     {"icon_left_dowload", "40", "40"},
                                       {"icon_ip_ssid", "16", "16"},        {"icon_code_reload", "73", "73"},
                                       {"icon_file_default", "96", "96"},   {"icon_downloading", "96", "96"}};
        for (const auto &s : svgs) {
            QTest::newRow(s[0]) << QStringLiteral(":/app/assets/svg/%1.svg").arg(QLatin1String(s[0]))
                                << QSize(QByteArray(s[1]).toInt(), QByteArray(s[2]).toInt());
        }
        for (const char *png : {"icon_left_scan", "left_scan_hover", "icon_left_download", "left_download_hover",
                                "icon_backup_download", "left_backup_hover"}) {
            QTest::newRow(png) << QStringLiteral(":/app/assets/pngs/%1.png").arg(QLatin1String(png)) << QSize(72, 72);
        }
        QTest::newRow("img_0") << QStringLiteral(":/app/assets/json/images/img_0.png") << QSize(432, 432);
    }
    void everyPictureRenders() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QImageReader reader(path);
        QCOMPARE(reader.size(), size);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QVERIFY2(distinctColours(image) > 2, "the picture is blank");
    }

    // Qt Lottie 6.4 moves only keyframes of the older form: every keyframe
    // but the last has "s" and "e"; the last has a time alone.
    void theAnimationUsesKeyframesQtLottiePlays() {
        QFile file(QStringLiteral(":/app/assets/json/data.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(doc.value("w").toInt(), 216);
        QCOMPARE(doc.value("h").toInt(), 216);
        QVERIFY(doc.value("assets").toArray().isEmpty()); // no image assets
        int animated = 0;
        std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &v) {
            if (v.isArray()) {
                for (const QJsonValue &x : v.toArray()) walk(x);
                return;
            }
            if (!v.isObject()) return;
            const QJsonObject o = v.toObject();
            if (o.value("a").toInt() == 1 && o.value("k").isArray()) {
                const QJsonArray frames = o.value("k").toArray();
                QVERIFY(frames.size() >= 2);
                for (qsizetype i = 0; i + 1 < frames.size(); ++i) {
                    QVERIFY(frames.at(i).toObject().contains("s") && frames.at(i).toObject().contains("e"));
                }
                QCOMPARE(frames.last().toObject().keys(), QStringList{"t"});
                ++animated;
            }
            for (const QString &key : o.keys()) walk(o.value(key));
        };
        walk(doc.value("layers"));
        QVERIFY(animated >= 2);
        for (const QJsonValue &layer : doc.value("layers").toArray()) {
            QCOMPARE(layer.toObject().value("ty").toInt(), 4); // shape layers only
        }
    }

    // The empty-list placeholder of the downloader and the backup history.
    void theEmptyView_data() {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("text");
        QTest::newRow("no file") << "icon_file_default" << "No file";
        QTest::newRow("no downloading") << "icon_downloading" << "No downloading";
        QTest::newRow("no backup files") << "icon_file_default" << "No backup files";
    }
    void theEmptyView() {
        QFETCH(QString, icon);
        QFETCH(QString, text);
        ScreenTheme theme(false);
        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("screenTheme"), &theme);
        engine.setInitialProperties({{QStringLiteral("iconName"), icon}, {QStringLiteral("text"), text}});
        engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                          "import \"qrc:/app/pc/download/download_ui\"\n"
                                          "Window { id: root; width: 400; height: 300; visible: true; color: \"white\"\n"
                                          "  property string iconName; property string text\n"
                                          "  DownloadEmptyView { anchors.fill: parent; iconName: root.iconName; text: root.text } }"));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *picture = find(window, "downloadEmptyPicture");
        QTRY_COMPARE(picture->property("status").toInt(), 1);
        QCOMPARE(picture->property("source").toUrl().fileName(), icon + ".svg");
        QQuickItem *label = find(window, "downloadEmptyText");
        QCOMPARE(label->property("text").toString(), text);
        // Centred, the text under the picture.
        QCOMPARE(inWindow(picture).center().x(), 200.0);
        QVERIFY(inWindow(label).top() > inWindow(picture).bottom());
        QVERIFY(qAbs((inWindow(picture).top() + inWindow(label).bottom()) / 2 - 150) <= 1);
        save(window->grabWindow(), QStringLiteral("empty-view-%1.png").arg(icon));
    }
};

QTEST_MAIN(TestPairingViews)
#include "test_pairing_views.moc"
