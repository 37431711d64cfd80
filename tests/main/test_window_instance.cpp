// The entry of a window instance: its command line, its first host calls,
// the main window's set-up, and the window that shows the route's page.
#include "app/main/window_instance.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QLocale>
#include <QQuickItem>
#include <QtTest>

#include <memory>

namespace {

QString pageTitle(QQuickWindow *window) {
    auto *title = window->findChild<QObject *>(QStringLiteral("pageTitle"));
    return title ? title->property("text").toString() : QStringLiteral("<no page>");
}

bool shows(QQuickWindow *window, const QString &objectName) {
    return window->findChild<QObject *>(objectName) != nullptr;
}

// Something dark (the title) is drawn on the white page.
bool drawsText(QQuickWindow *window) {
    const QImage frame = window->grabWindow();
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (qGray(frame.pixel(x, y)) < 100) return true;
        }
    }
    return false;
}

struct SetupProbe {
    int runs = 0;
    QStringList hostCallsBefore;
    bool windowBefore = false;
};

} // namespace

class TestWindowInstance : public QObject {
    Q_OBJECT
private slots:
    // Calls that were still open when an instance ended fail from the event
    // loop; let them finish before the next test.
    void cleanup() {
        for (int round = 0; round < 8; ++round) {
            QCoreApplication::processEvents();
        }
    }

    void route_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("route"); // empty: a parse error
        QTest::newRow("no words") << QStringList{} << "/";
        QTest::newRow("the settings window") << QStringList{"--route", "/settings"} << "/settings";
        QTest::newRow("the update window, joined") << QStringList{"--route=/update"} << "/update";
        QTest::newRow("words that are no options") << QStringList{"stray", "--route", "/clear", "more"} << "/clear";
        QTest::newRow("the last of two") << QStringList{"--route", "/update", "--route", "/clear"} << "/clear";
        QTest::newRow("an undeclared option") << QStringList{"--verbose"} << "";
        QTest::newRow("a single dash") << QStringList{"-route", "/settings"} << "";
        QTest::newRow("no value") << QStringList{"--route"} << "";
    }

    void route() {
        QFETCH(QStringList, words);
        QFETCH(QString, route);
        if (route.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(CommandLineError, WindowInstance::parseRoute(words));
        } else {
            QCOMPARE(WindowInstance::parseRoute(words), route);
        }
    }

    void rejectedCommandLineMakesNoHostCall() {
        FakeHostTransport host;
        WindowInstance instance(host);
        auto probe = std::make_shared<SetupProbe>();
        instance.setMainWindowSetup([probe]() -> QCoro::Task<> {
            ++probe->runs;
            co_return;
        });
        QVERIFY_THROWS_EXCEPTION(CommandLineError, test::run(instance.main({"--route", "/", "--debug"})));
        QCOMPARE(host.calls().size(), 0);
        QCOMPARE(probe->runs, 0);
        QVERIFY(!instance.window());
    }

    void secondaryWindowConnectsAndShowsItsPage_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("title"); // of a page that stands in for its screen
        QTest::addColumn<QString>("page");  // the object name of its page
        QTest::addColumn<QStringList>("calls");
        // The settings window asks for its minimum size and starts loading
        // its values and the version when its controller is made, and sets
        // its title bar's areas while the page is built.
        QTest::newRow("settings") << "/settings" << "" << "settingsPage"
                                  << QStringList{"didFinishLaunching", "promotionChannel", "setMinTrackSize", "regReadKey",
                                                 "appVersion", "setHitTestArea", "showWindow"};
        QTest::newRow("update") << "/update" << "" << "updatePage"
                                << QStringList{"didFinishLaunching", "promotionChannel", "setMinTrackSize",
                                               "regReadKey", "setHitTestArea", "showWindow"};
        QTest::newRow("clear") << "/clear" << "" << "clearPage"
                               << QStringList{"didFinishLaunching", "promotionChannel", "setMinTrackSize", "showWindow"};
    }

    void secondaryWindowConnectsAndShowsItsPage() {
        QFETCH(QString, route);
        QFETCH(QString, title);
        QFETCH(QString, page);
        QFETCH(QStringList, calls);
        FakeHostTransport host;
        host.reply("didFinishLaunching", FakeReply::null());
        host.reply("promotionChannel", FakeReply::of("store"));
        host.reply("showWindow", FakeReply::null());
        WindowInstance instance(host);
        auto probe = std::make_shared<SetupProbe>();
        instance.setMainWindowSetup([probe]() -> QCoro::Task<> {
            ++probe->runs;
            co_return;
        });
        bool shownBeforeTheHostKnew = true;
        host.setOnCall([&](const RecordedCall &call) {
            if (call.method == QLatin1String("showWindow")) {
                shownBeforeTheHostKnew = !instance.window() || instance.window()->isVisible();
            }
        });

        test::run(instance.main({"--route", route}));

        // Connected, then shown; nothing of the main window's set-up (no
        // database, analytics, launch count or port) and no other host call.
        QCOMPARE(probe->runs, 0);
        QCOMPARE(host.methods(), calls);
        QVERIFY(!shownBeforeTheHostKnew);
        QVERIFY(instance.window());
        QVERIFY(QTest::qWaitForWindowExposed(instance.window()));
        QVERIFY(shows(instance.window(), page));
        if (!title.isEmpty()) QCOMPARE(pageTitle(instance.window()), title);
        QVERIFY2(drawsText(instance.window()), "the page shows nothing");
        QCOMPARE(instance.window()->title(), QString());
        QCOMPARE(instance.route(), route);
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));

        // The instance answers the host's calls.
        const HostReply size = test::run(host.callApp(Shell::channelName, "onWindowSizeChanged", QCborArray{685.0, 490.0}));
        QCOMPARE(int(size.kind), int(HostReply::Kind::Success));
        QCOMPARE(Shell::windowSize(), QSizeF(685, 490));
    }

    void mainWindowRunsItsSetupBetweenConnectingAndShowing() {
        FakeHostTransport host;
        host.reply("didFinishLaunching", FakeReply::null());
        host.reply("promotionChannel", FakeReply::null());
        host.reply("showWindow", FakeReply::null());
        WindowInstance instance(host);
        auto probe = std::make_shared<SetupProbe>();
        auto release = std::make_shared<Promise<void>>();
        instance.setMainWindowSetup([probe, release, &host, &instance]() -> QCoro::Task<> {
            ++probe->runs;
            probe->hostCallsBefore = host.methods();
            probe->windowBefore = instance.window() != nullptr;
            co_await release->future();
        });

        auto entry = instance.main({}); // no words: the main window
        QCOMPARE(probe->runs, 1);
        QCOMPARE(probe->hostCallsBefore, (QStringList{"didFinishLaunching", "promotionChannel"}));
        QVERIFY(!probe->windowBefore);
        // While the set-up waits, nothing is shown.
        test::spin();
        QVERIFY(!instance.window());
        QCOMPARE(host.count("showWindow"), 0);

        release->setValue();
        test::run(std::move(entry));
        QCOMPARE(probe->runs, 1);
        // The home page asks for Wi-Fi Direct support and its smallest size,
        // and its title bar tells the host its areas, while it is made,
        // before the window is shown.
        QStringList made = host.methods().mid(2, 3);
        made.sort();
        QCOMPARE(host.methods().mid(0, 2), (QStringList{"didFinishLaunching", "promotionChannel"}));
        QCOMPARE(made, (QStringList{"setHitTestArea", "setMinTrackSize", "supportWifiDirect"}));
        QCOMPARE(host.methods().mid(5), QStringList{"showWindow"});
        QVERIFY(instance.window());
        QVERIFY(QTest::qWaitForWindowExposed(instance.window()));
        QVERIFY(shows(instance.window(), "homePage"));
        QCOMPARE(instance.route(), QStringLiteral("/"));
    }

    void failedSetupEndsTheStartWithItsError() {
        FakeHostTransport host;
        host.reply("didFinishLaunching", FakeReply::null());
        host.reply("promotionChannel", FakeReply::null());
        WindowInstance instance(host);
        instance.setMainWindowSetup([]() -> QCoro::Task<> {
            throw std::runtime_error("pellandor.db cannot be opened");
            co_return;
        });
        QSignalSpy failed(&instance, &WindowInstance::failed);
        QSignalSpy started(&instance, &WindowInstance::started);
        ConsoleCapture console;
        instance.start({"--route", "/"});
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("pellandor.db cannot be opened"));
        QVERIFY(console.all().contains(QStringLiteral("pellandor.db cannot be opened")));
        QCOMPARE(started.count(), 0);
        QCOMPARE(host.count("showWindow"), 0);
        QVERIFY(!instance.window());
    }

    void routeWithoutAPageShowsNothing() {
        FakeHostTransport host;
        host.reply("didFinishLaunching", FakeReply::null());
        host.reply("promotionChannel", FakeReply::null());
        WindowInstance instance(host);
        QVERIFY_THROWS_EXCEPTION(InterfaceError, test::run(instance.main({"--route", "/nowhere"})));
        QCOMPARE(host.methods(), (QStringList{"didFinishLaunching", "promotionChannel"}));
        QVERIFY(!instance.window());
    }
};

QTEST_MAIN(TestWindowInstance)
#include "test_window_instance.moc"
