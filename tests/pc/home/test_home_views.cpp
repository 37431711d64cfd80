// The views over the main window's and the clear window's state, drawn
// offscreen: the layout sizes, the page shown, the leave alert and its
// buttons, tapping outside a dialog, the toast, and the clear window. The
// pictures are saved for a person to look at (HOME_VIEWS_ARTIFACTS).
#include "app/main/window_instance.h"
#include "app/pc/alert/pc_show_dialog.h"
#include "app/pc/backup/backup_view_control.h"
#include "app/pc/home/home_page_controller.h"
#include "app/pc/pc_utility.h"
#include "app/pc/screen_theme.h"
#include "app/pc/toast/toast_overlay.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QDir>
#include <QQuickItem>
#include <QtTest>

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

QRectF inWindow(QQuickItem *item) {
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

void tap(QQuickWindow *window, QPointF at) {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

void tapItem(QQuickWindow *window, const QString &name) {
    QQuickItem *item = find(window, name);
    QVERIFY2(item, qPrintable(name + " is not shown"));
    tap(window, inWindow(item).center());
}

QString artifacts() {
    const QString folder = qEnvironmentVariable("HOME_VIEWS_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

struct Window {
    FakeHostTransport host;
    WindowInstance instance{host};

    explicit Window(const QString &route) {
        host.setUnscripted(FakeReply::null());
        instance.setMainWindowSetup([]() -> QCoro::Task<> { co_return; });
        test::run(instance.main({"--route", route}));
    }
    QQuickWindow *window() const { return instance.window(); }
    HomePageController *home() const { return qobject_cast<HomePageController *>(instance.controller()); }
};

} // namespace

class TestHomeViews : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        BackupViewControl::shared().setConnected(false);
        test::spin();
    }

    void layoutOfTheMainWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("as opened") << QSize(1000, 660);
        QTest::newRow("the smallest size") << QSize(768, 576);
        QTest::newRow("wide") << QSize(1600, 900);
        QTest::newRow("smaller than the bars") << QSize(60, 40);
    }
    void layoutOfTheMainWindow() {
        QFETCH(QSize, size);
        Window w("/");
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        w.window()->resize(size);
        QTRY_COMPARE(w.window()->size(), size);
        QTRY_COMPARE(inWindow(find(w.window(), "pageArea")).size(),
                     QSizeF(qMax(0, size.width() - 70), qMax(0, size.height() - 50)));
        QCOMPARE(inWindow(find(w.window(), "topBar")), QRectF(0, 0, size.width(), 50));
        QCOMPARE(inWindow(find(w.window(), "leftBar")), QRectF(0, 50, 70, qMax(0, size.height() - 50)));
        QCOMPARE(inWindow(find(w.window(), "pageArea")).topLeft(), QPointF(70, 50));
    }

    void theMainWindowStartsOnTheQrPage() {
        Window w("/");
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        // The first frame makes it ready: its callbacks, its page.
        QTRY_COMPARE(w.home()->pageIndex(), 1);
        QCOMPARE(HomePageController::ofHomePageKey(), w.home());
        QTRY_COMPARE(w.host.count("registerCallback"), 3);
        QCOMPARE(w.host.callsTo("setMinTrackSize").value(0).arguments(), (QCborArray{768, 576}));
        QQuickItem *page = find(w.window(), "qrcodePageSlot");
        QVERIFY(page);
        QCOMPARE(inWindow(page), QRectF(70, 50, 930, 610));
        QTRY_VERIFY(find(w.window(), "qrcodePage"));
        QCOMPARE(inWindow(find(w.window(), "qrcodePage")), QRectF(70, 50, 930, 610));
        const QString shot = artifacts() + "/home-views-main.png";
        QVERIFY(w.window()->grabWindow().save(shot));
        qInfo().noquote() << "the main window:" << shot;
    }

    void sideBarTabsSwitchPages() {
        Window w("/");
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        QTRY_COMPARE(w.home()->pageIndex(), 1);
        tapItem(w.window(), "videoDownloaderTab");
        QTRY_COMPARE(w.home()->pageIndex(), 4);
        QTRY_VERIFY(find(w.window(), "downloadHomePageSlot"));
        QVERIFY(!find(w.window(), "qrcodePageSlot"));
        w.home()->setBackupWifiUri("http://h/1?t=5");
        tapItem(w.window(), "backupTab");
        QTRY_COMPARE(w.home()->pageIndex(), 6);
        QTRY_VERIFY(find(w.window(), "backupPageSlot"));
        tapItem(w.window(), "transferTab");
        QTRY_COMPARE(w.home()->pageIndex(), 1);
        QCOMPARE(w.home()->tabIndex(), 0);
    }

    void theLeaveAlertAndItsButtons() {
        Window w("/");
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        QTRY_COMPARE(w.home()->pageIndex(), 1);
        w.home()->setBackupWifiUri("http://h/1?t=5");
        w.home()->setConnected(true);
        QQuickWindow *window = w.window();

        tapItem(window, "backupTab");
        QTRY_VERIFY(find(window, "switchTabAlert"));
        QQuickItem *box = find(window, "switchTabAlert");
        const QRectF rect = inWindow(box);
        QCOMPARE(rect.size(), QSizeF(427, 164));
        QVERIFY(qAbs(rect.center().x() - 500) <= 1 && qAbs(rect.center().y() - 330) <= 1); // centred, to the pixel
        QCOMPARE(find(window, "alertBarTitle")->property("text").toString(), QStringLiteral("Prompt"));
        QCOMPARE(find(window, "alertMessage")->property("text").toString(),
                 QStringLiteral("Transferring will be terminated after leaving, are you sure?"));
        QCOMPARE(inWindow(find(window, "alertClose")).size(), QSizeF(30, 30));
        const QString shot = artifacts() + "/home-views-alert.png";
        QVERIFY(window->grabWindow().save(shot));
        qInfo().noquote() << "the leave alert:" << shot;

        // A tap on the box itself closes nothing.
        tap(window, rect.center());
        test::spin();
        QVERIFY(find(window, "switchTabAlert"));

        tapItem(window, "alertStay");
        QTRY_VERIFY(!find(window, "switchTabAlert"));
        QCOMPARE(w.home()->pageIndex(), 1);

        tapItem(window, "backupTab");
        QTRY_VERIFY(find(window, "switchTabAlert"));
        tapItem(window, "alertCloseArea");
        QTRY_VERIFY(!find(window, "switchTabAlert"));

        tapItem(window, "backupTab");
        QTRY_VERIFY(find(window, "switchTabAlert"));
        tap(window, QPointF(80, 60)); // outside the box
        QTRY_VERIFY(!find(window, "switchTabAlert"));
        QCOMPARE(w.home()->pageIndex(), 1);

        tapItem(window, "backupTab");
        QTRY_VERIFY(find(window, "switchTabAlert"));
        tapItem(window, "alertLeave");
        QTRY_VERIFY(!find(window, "switchTabAlert"));
        QTRY_COMPARE(w.home()->pageIndex(), 6);
        QCOMPARE(w.instance.navigator()->count(), 0);
    }

    void theToastShowsOverTheWindow() {
        const int before = ToastOverlay::durationMs;
        ToastOverlay::durationMs = 300;
        Window w("/");
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        showToast("Folder does not exist.");
        QTRY_VERIFY(find(w.window(), "toastBox"));
        QCOMPARE(find(w.window(), "toastText")->property("text").toString(), QStringLiteral("Folder does not exist."));
        QTRY_VERIFY(!find(w.window(), "toastBox"));
        ToastOverlay::durationMs = before;
    }

    void theThemeFollowsThePlatformsPalette_data() {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light palette") << QColor("#efefef") << QColor("#000000") << false;
        QTest::newRow("dark palette") << QColor("#2d2d2d") << QColor("#f0f0f0") << true;
        QTest::newRow("dark window, dark text: no readable hint") << QColor("#202020") << QColor("#101010") << false;
    }
    void theThemeFollowsThePlatformsPalette() {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QFETCH(bool, dark);
        QPalette palette;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        QCOMPARE(ScreenTheme::platformPrefersDark(palette), dark);
        const ScreenTheme theme(dark);
        QVERIFY(qAbs(theme.text().lightness() - theme.background().lightness()) > 150); // readable either way
    }

    void theClearWindow() {
        Window w("/clear");
        QQuickWindow *window = w.window();
        window->resize(427, 180);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(w.host.callsTo("setMinTrackSize").value(0).arguments(), (QCborArray{427, 180}));
        QTRY_VERIFY(find(window, "clearAlert"));
        QTRY_COMPARE(inWindow(find(window, "clearAlert")), QRectF(0, 8, 427, 164));
        QCOMPARE(find(window, "alertBarTitle")->property("text").toString(), QStringLiteral("Prompt"));
        QCOMPARE(find(window, "alertMessage")->property("text").toString(),
                 QStringLiteral("Are you sure you want to clear all records ?"));
        const QString shot = artifacts() + "/home-views-clear.png";
        QVERIFY(window->grabWindow().save(shot));
        qInfo().noquote() << "the clear window:" << shot;
        // Neither button has an action: the alert stays.
        tapItem(window, "alertConfirm");
        tapItem(window, "alertCloseArea");
        test::spin();
        QVERIFY(find(window, "clearAlert"));
        QCOMPARE(w.instance.navigator()->count(), 0);
        QVERIFY(!HomePageController::ofHomePageKey()); // no home page in this window
    }
};

QTEST_MAIN(TestHomeViews)
#include "test_home_views.moc"
