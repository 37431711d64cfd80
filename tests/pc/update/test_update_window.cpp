// The update window drawn offscreen, light and dark: its layout, the
// version of the stored package, the title bar's areas and icons, and what
// UPDATE, minimise and close ask of the host. The pictures are saved for a
// person to look at (UPDATE_WINDOW_ARTIFACTS).
#include "app/main/window_instance.h"
#include "app/pc/update/update_controller.h"
#include "app/pc/windows_registry_utility.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "screen_colours.h"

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

QString artifacts() {
    const QString folder = qEnvironmentVariable("UPDATE_WINDOW_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

// One "/update" window over a fake host whose registry holds the given
// "update.custom.zip.version" (undefined: nothing stored).
struct Window {
    FakeHostTransport host;
    WindowInstance instance{host};

    explicit Window(QCborValue storedVersion) {
        host.setUnscripted(FakeReply::null());
        host.respond("regReadKey", [storedVersion](const RecordedCall &call) {
            const QCborArray a = call.arguments();
            if (a.at(0).toString() == WindowsRegistryUtility::productKey &&
                a.at(1).toString() == RegistryName::updateZipVersion && !storedVersion.isUndefined()) {
                return FakeReply::of(storedVersion);
            }
            return FakeReply::null();
        });
        instance.setMainWindowSetup([]() -> QCoro::Task<> { co_return; });
        test::run(instance.main({"--route", "/update"}));
    }
    QQuickWindow *window() const { return instance.window(); }
    UpdateController *controller() const { return qobject_cast<UpdateController *>(instance.controller()); }
    QStringList after(const QString &method) const {
        QStringList later;
        bool seen = false;
        for (const RecordedCall &c : host.calls()) {
            if (seen) later << c.method;
            if (c.method == method) seen = true;
        }
        return later;
    }
};

void click(QQuickWindow *window, const QString &name) {
    QQuickItem *item = find(window, name);
    QVERIFY2(item, qPrintable(name + " is not shown"));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, inWindow(item).center().toPoint());
}

QCborMap areaMap(int code, double x, double width) {
    return QCborMap{{QStringLiteral("type"), QStringLiteral("size")}, {QStringLiteral("code"), code},
                    {QStringLiteral("x"), x},  {QStringLiteral("y"), 0.0},
                    {QStringLiteral("width"), width}, {QStringLiteral("height"), 32.0}};
}

} // namespace

class TestUpdateWindow : public QObject {
    Q_OBJECT
private slots:
    void versionOfTheStoredPackage_data() {
        QTest::addColumn<QCborValue>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("an integer") << QCborValue(qint64(2010503)) << "2.1.50.3";
        QTest::newRow("its decimal text") << QCborValue(QStringLiteral("2010503")) << "2.1.50.3";
        QTest::newRow("nothing stored") << QCborValue(QCborValue::Undefined) << "";
        QTest::newRow("a text that is no number") << QCborValue(QStringLiteral("2.1.50.3")) << "";
        QTest::newRow("bytes") << QCborValue(QByteArray("\x01\x02")) << "";
    }
    void versionOfTheStoredPackage() {
        QFETCH(QCborValue, stored);
        QFETCH(QString, shown);
        Window w(stored);
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        QTRY_VERIFY(w.host.count("regReadKey") == 1);
        test::spin();
        QCOMPARE(w.controller()->versionText(), shown);
        QQuickItem *version = find(w.window(), "updateVersion");
        QVERIFY(version);
        QCOMPARE(version->property("text").toString(), shown);
        // The rest of the window does not depend on it.
        QVERIFY(find(w.window(), "updateButton"));
        QVERIFY(find(w.window(), "updateHeadline"));
    }

    void theWindowAsksForItsSizeAndItsBarAreas() {
        Window w(QCborValue(qint64(2010503)));
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        QCOMPARE(w.host.callsTo("setMinTrackSize").value(0).arguments(), (QCborArray{427, 180}));
        QCOMPARE(w.host.count("setHitTestArea"), 1);
        QCOMPARE(w.host.callsTo("setHitTestArea").value(0).arguments(),
                 (QCborArray{QCborArray{areaMap(1, -70, 24), areaMap(1, -34, 24), areaMap(2, 0, 65536)}}));
        QCOMPARE(w.host.count("createWindow"), 0);
    }

    void updateRelaysTheInstallationOnceAndCloses() {
        Window w(QCborValue(qint64(2010503)));
        w.window()->resize(427, 180);
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        QTRY_VERIFY(find(w.window(), "updateButton") && inWindow(find(w.window(), "updateButton")).right() <= 427);
        click(w.window(), "updateButton");
        QTRY_COMPARE(w.host.count("syscommand"), 1);
        QCOMPARE(w.host.count("invokeCallback"), 1);
        QCOMPARE(w.host.callsTo("invokeCallback").value(0).arguments(),
                 (QCborArray{QStringLiteral("Update.execute"), QCborArray{}}));
        QCOMPARE(w.host.callsTo("syscommand").value(0).arguments(), (QCborArray{61536}));
        QVERIFY(w.after("invokeCallback").contains("syscommand")); // relayed first, then closed
    }

    void barIcons_data() {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("command");
        QTest::newRow("minimise") << "updateBarMinimizeArea" << 61472;
        QTest::newRow("close") << "updateBarCloseArea" << 61536;
    }
    void barIcons() {
        QFETCH(QString, icon);
        QFETCH(int, command);
        Window w(QCborValue(qint64(2010503)));
        w.window()->resize(427, 180);
        QVERIFY(QTest::qWaitForWindowExposed(w.window()));
        QTRY_COMPARE(w.controller()->versionText(), QStringLiteral("2.1.50.3"));
        QTRY_COMPARE(inWindow(find(w.window(), icon)).right(), 427 - (command == 61536 ? 10.0 : 46.0));
        const int generation = w.controller()->generation();
        click(w.window(), icon);
        QTRY_COMPARE(w.host.count("syscommand"), 1);
        QCOMPARE(w.host.callsTo("syscommand").value(0).arguments(), (QCborArray{command}));
        // Nothing is installed, and the content stays as it was.
        QCOMPARE(w.host.count("invokeCallback"), 0);
        test::spin();
        QCOMPARE(w.controller()->generation(), generation);
        QCOMPARE(find(w.window(), "updateVersion")->property("text").toString(), QStringLiteral("2.1.50.3"));
    }

    void layoutLightAndDark_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void layoutLightAndDark() {
        QFETCH(bool, dark);
        const test::ForcedPalette palette(dark);
        Window w(QCborValue(qint64(2010503)));
        QQuickWindow *window = w.window();
        window->resize(427, 180);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(w.controller()->versionText(), QStringLiteral("2.1.50.3"));
        QTRY_COMPARE(inWindow(find(window, "updateBar")), QRectF(0, 0, 427, 32));
        QCOMPARE(inWindow(find(window, "updateBarLogo")), QRectF(12, 6, 90, 19));
        // The icons sit on their hit-test areas.
        QCOMPARE(inWindow(find(window, "updateBarMinimizeArea")), QRectF(427 - 70, 0, 24, 32));
        QCOMPARE(inWindow(find(window, "updateBarCloseArea")), QRectF(427 - 34, 0, 24, 32));
        QCOMPARE(find(window, "updateBarTitle")->property("text").toString(), QStringLiteral("Update"));
        QCOMPARE(find(window, "updateHeadline")->property("text").toString(),
                 QStringLiteral("Discover a new version of Pellandor"));
        const QRectF headline = inWindow(find(window, "updateHeadline"));
        const QRectF version = inWindow(find(window, "updateVersion"));
        const QRectF button = inWindow(find(window, "updateButton"));
        QVERIFY(version.top() >= headline.bottom());
        QVERIFY(button.right() <= 427 && button.right() > 427 - 40);   // at the right
        QVERIFY(button.bottom() <= 180 && button.bottom() > 180 - 40); // at the bottom
        QVERIFY(button.top() > version.bottom());

        QTRY_VERIFY(find(window, "updateBarLogo")->property("status").toInt() == 1); // ready
        const QImage shot = window->grabWindow();
        const QString file = artifacts() + (dark ? "/update-window-dark.png" : "/update-window-light.png");
        QVERIFY(shot.save(file));
        qInfo().noquote() << "the update window:" << file;

        // Readable either way: the marks against their ground.
        const QColor ground = test::dominantColour(shot, QRect(0, 40, 427, 100));
        QCOMPARE(ground.lightness() < 128, dark);
        QVERIFY(test::strongestContrast(shot, headline.toRect(), ground) > 7);
        QVERIFY(test::strongestContrast(shot, version.toRect(), ground) > 4.5);
        const QColor barGround = test::dominantColour(shot, QRect(0, 0, 427, 32));
        QVERIFY(test::strongestContrast(shot, QRect(427 - 70, 4, 24, 24), barGround) > 3);
        QVERIFY(test::strongestContrast(shot, QRect(427 - 34, 4, 24, 24), barGround) > 3);
        QVERIFY(test::strongestContrast(shot, QRect(12, 6, 90, 19), barGround) > 3);
    }
};

QTEST_MAIN(TestUpdateWindow)
#include "test_update_window.moc"
