// The main window's set-up in one process against the fake host: the launch
// counter as a table of stored values, and the main window's hooks joined to
// the usage events and statistics. The whole start-up, through the real
// processes, is in tests/e2e/test_startup_e2e.cpp.
#include "app/analytics/src/analytics.h"
#include "app/main/main_window_setup.h"
#include "app/pc/home/home_page_hooks.h"
#include "app/utility/user_directory.h"
#include "coro_test.h"
#include "fake_pc.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(QCborValue)

namespace {
const QString kKey = QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor");
QString slot(const QString &name) { return kKey + QLatin1Char('|') + name; }

struct Sent {
    QString name;
    nlohmann::ordered_json parameters;
};
} // namespace

class TestMainWindowSetup : public QObject {
    Q_OBJECT
private slots:
    void launchCounter_data() {
        QTest::addColumn<QCborValue>("storedCount");
        QTest::addColumn<QCborValue>("storedFirst");
        QTest::addColumn<qint64>("count");     // written and sent
        QTest::addColumn<bool>("firstWritten"); // the current time replaced what was stored
        const QCborValue none(nullptr);
        const QCborValue earlier(qint64(1700000000123LL));
        QTest::newRow("first start ever") << none << none << qint64(1) << true;
        QTest::newRow("a later start") << QCborValue(4) << earlier << qint64(5) << false;
        QTest::newRow("count 0 stored") << QCborValue(0) << earlier << qint64(1) << false;
        QTest::newRow("count as text") << QCborValue(QStringLiteral("7")) << earlier << qint64(1) << false;
        QTest::newRow("count as bytes") << QCborValue(QByteArray("\x07", 1)) << earlier << qint64(1) << false;
        QTest::newRow("first time as text") << QCborValue(2) << QCborValue(QStringLiteral("1700000000123")) << qint64(3) << true;
        QTest::newRow("first time as bytes") << QCborValue(2) << QCborValue(QByteArray(8, '\1')) << qint64(3) << true;
    }
    void launchCounter() {
        QFETCH(QCborValue, storedCount);
        QFETCH(QCborValue, storedFirst);
        QFETCH(qint64, count);
        QFETCH(bool, firstWritten);
        FakeHostInstance instance;
        auto registry = std::make_shared<QHash<QString, QCborValue>>();
        if (!storedCount.isNull()) registry->insert(slot(QStringLiteral("launch.count")), storedCount);
        if (!storedFirst.isNull()) registry->insert(slot(QStringLiteral("launch.firstTime")), storedFirst);
        scriptPc(instance.host, FakePcFacts{}, registry);

        QList<Sent> sent;
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        test::run(MainWindowSetup::fireLaunchEvent(
            [&sent](const QString &name, const nlohmann::ordered_json &p) { sent.append({name, p}); }));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        QCOMPARE(registry->value(slot(QStringLiteral("launch.count"))), QCborValue(count));
        const QCborValue first = registry->value(slot(QStringLiteral("launch.firstTime")));
        QVERIFY(first.isInteger());
        if (firstWritten) {
            QVERIFY(first.toInteger() >= before && first.toInteger() <= after);
        } else {
            QCOMPARE(first, storedFirst);
        }
        // The count is written first, the first time only when it was replaced.
        const QList<RecordedCall> writes = instance.host.callsTo(QStringLiteral("regWriteKey"));
        QCOMPARE(writes.size(), firstWritten ? 2 : 1);
        QCOMPARE(writes[0].arguments().at(1), QCborValue(QStringLiteral("launch.count")));

        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].name, QStringLiteral("UF_PortalInfo"));
        nlohmann::ordered_json expected = nlohmann::ordered_json::object();
        expected["portal"] = "share_fm_launcher";
        expected["times"] = count;
        expected["first_time"] = first.toInteger();
        QCOMPARE(QString::fromStdString(sent[0].parameters.dump()), QString::fromStdString(expected.dump()));
    }

    void aFailingRegistryReadFailsTheLaunchEvent() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("regReadKey"), FakeReply::error(QStringLiteral("denied"), QStringLiteral("no access")));
        int sent = 0;
        QVERIFY(test::failsWith<std::exception>(
            MainWindowSetup::fireLaunchEvent([&sent](const QString &, const nlohmann::ordered_json &) { ++sent; })));
        QCOMPARE(sent, 0);
        QCOMPARE(instance.host.count(QStringLiteral("regWriteKey")), 0);
    }

    void theHomePageHooksReachAnalytics() {
        const HomePageHooks saved = HomePageHooks::defaults();
        MainWindowSetup::installHomePageHooks();
        HomePageHooks hooks = HomePageHooks::defaults();
        QVERIFY(hooks.event && hooks.statistic && hooks.documentFactoryFileFolder);
        QVERIFY(hooks.phoneLink); // every main window pairs through the product's parts
        {
            // Before analytics has started nothing fails the caller.
            ConsoleCapture console;
            hooks.event(QStringLiteral("early"), nlohmann::ordered_json::object());
            hooks.statistic(HomeStatistic::homePageIn, QString());
            QVERIFY(console.all().contains("event early dropped"));
            QVERIFY(console.all().contains("statistic dropped"));
        }

        QTemporaryDir appData;
        FakeHostInstance instance;
        FakePcFacts facts;
        facts.localAppData = appData.path();
        scriptPc(instance.host, facts);
        test::run(Analytics::setup(test::run(WindowsUserDirectory::data())));
        {
            ConsoleCapture console;
            nlohmann::ordered_json p = nlohmann::ordered_json::object();
            p["k"] = 1;
            hooks.event(QStringLiteral("home_event"), p);
            hooks.statistic(HomeStatistic::settingClick, QStringLiteral("/setting/autoStart"));
            hooks.statistic(HomeStatistic::homeClickHistory, QString());
            hooks.statistic(HomeStatistic::qrcodePageIn, QString());
            const QString out = console.all();
            QVERIFY2(out.contains("Analytics event: name = home_event params = {k: 1}"), qPrintable(out));
            QVERIFY2(out.contains("VE_Click params = {pve_cur: /setting/autoStart}"), qPrintable(out));
            QVERIFY2(out.contains("VE_Click params = {pve_cur: /main/leftBar/history}"), qPrintable(out));
            QVERIFY2(out.contains("Analytics pageIn: name = qrcode"), qPrintable(out));
        }
        Analytics::reset();

        // The receive folder goes to the factory's setter.
        const std::function<void(QString)> setFolder = test::run(hooks.documentFactoryFileFolder());
        QVERIFY(setFolder);
        setFolder(QStringLiteral("D:\\Received"));
        QCOMPARE(MainWindowSetup::receiveFolder(), QStringLiteral("D:\\Received"));
        HomePageHooks::defaults() = saved;
    }
};

QTEST_MAIN(TestMainWindowSetup)
#include "test_main_window_setup.moc"
