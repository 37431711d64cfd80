// The upload of stored batches against a fake collector on loopback (TLS,
// trusted through the extra-CA setting).
#include "app/analytics/src/analytics.h"
#include "app/analytics/src/borvi/borvi_collector.h"
#include "app/analytics/src/borvi/borvi_db_provider.h"
#include "app/analytics/src/borvi/borvi_upload.h"
#include "app/utility/service_settings.h"
#include "coro_test.h"
#include "fake_host_transport.h"
#include "fake_services.h"

#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

class TestBorviUpload : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<FakeServices> services;
    std::unique_ptr<FakeCollector> fake;

    // The library with one BorviCollector, the collector fake as its address
    // and the given tick period.
    void start(qint64 interval) {
        services->install({}, {}, fake->server.hostSetting());
        BorviOptions::Named named;
        const QString path = folder->path();
        named.dbPath = DeferredText([path]() -> QCoro::Task<QString> { co_return path; });
        named.urlPath = QStringLiteral("https://") + fake->server.hostSetting();
        named.uploadIntervalTimeMax = interval;
        named.waitPeriod = 200;
        CollectorFactory factory = [] {
            return QList<std::shared_ptr<BaseCollector>>{std::make_shared<BorviCollector>()};
        };
        const QString token = services->appToken;
        HeaderGenerator generator = [token]() -> QCoro::Task<BorviHeader> {
            BorviHeader h;
            h.appToken = token;
            co_return h;
        };
        test::run(Analytics::init(generator, Options(BorviOptions::make(named), factory)));
    }

    void store(int batches) {
        BorviHeader h;
        h.appToken = services->appToken;
        h.sdkVer = 104;
        for (int i = 0; i < batches; ++i) {
            const BorviEvent e{1000 + i, EventType::PageIn, QStringLiteral("b%1").arg(i), Json::object()};
            test::run(BorviDbProvider::instance().saveItems(BorviLog::of(h.toJsonText(), BorviEvent::serializes({e}))));
        }
    }

    qsizetype storedCount() {
        auto db = BorviDbProvider::instance().database();
        return test::run(db->rawQuery(QStringLiteral("SELECT id FROM log"))).size();
    }

    QList<qint64> ids(const Json &upload) {
        QList<qint64> out;
        for (const Json &b : upload) out << b["id"].get<qint64>();
        return out;
    }

private slots:
    void init() {
        folder = std::make_unique<QTemporaryDir>();
        services = std::make_unique<FakeServices>();
        fake = std::make_unique<FakeCollector>(*services);
        BorviUpload::clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }
    void cleanup() {
        Analytics::reset();
        fake.reset();
        ServiceSettings::reset();
    }

    void confirmedBatchesAreDeletedInTheUploadForm() {
        start(60 * 60 * 1000);
        store(2);
        test::run(BorviUpload::instance().tick(), std::chrono::seconds(30));
        QVERIFY2(fake->problems.isEmpty(), qPrintable(fake->problems.join("; ")));
        QCOMPARE(fake->uploads.size(), 1);
        const Json &list = fake->uploads[0];
        QCOMPARE(ids(list), QList<qint64>({1, 2}));
        QStringList keys;
        for (auto it = list[0].begin(); it != list[0].end(); ++it) keys << it.key().c_str();
        QCOMPARE(keys, QStringList({"header", "events", "lat", "lng", "id"}));
        QVERIFY(list[0]["header"].is_object());
        QCOMPARE(QString::fromStdString(list[0]["header"]["app_token"]), services->appToken);
        QVERIFY(list[0]["lat"].is_null());
        const QString events = QString::fromStdString(list[1]["events"]);
        QVERIFY(events.endsWith(QString(QChar(1)) + "2" + QChar(1) + "\n"));
        QVERIFY(events.startsWith("1001" + QString(QChar(1)) + "1" + QChar(1) + "b1" + QChar(1)));
        QTRY_COMPARE_WITH_TIMEOUT(storedCount(), 0, 10000);
        QVERIFY(BorviUpload::instance().lastFinishedTick() > 0);
        QVERIFY(!BorviUpload::instance().isBusy());
    }

    void unconfirmedBatchesStayAndGoAgain_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("line");
        QTest::newRow("len off by one") << int(FakeCollector::Mode::wrongLength)
                                        << "BorviUpload post failure borviResponse: {code: 200, len: ";
        QTest::newRow("code 201") << int(FakeCollector::Mode::wrongCode)
                                  << "BorviUpload post failure borviResponse: {code: 201, len: ";
        QTest::newRow("status 500") << int(FakeCollector::Mode::status500) << "collector down";
        QTest::newRow("status 204") << int(FakeCollector::Mode::status204)
                                    << "BorviUpload post failure response.statusCode: 204 response: ";
        QTest::newRow("not JSON") << int(FakeCollector::Mode::notJson) << "the reply is not JSON";
    }
    void unconfirmedBatchesStayAndGoAgain() {
        QFETCH(int, mode);
        QFETCH(QString, line);
        start(60 * 60 * 1000);
        store(3);
        fake->mode = FakeCollector::Mode(mode);
        {
            ConsoleCapture console;
            test::run(BorviUpload::instance().tick(), std::chrono::seconds(30));
            QVERIFY2(console.all().contains(line), qPrintable(console.all()));
        }
        QCOMPARE(storedCount(), 3);
        fake->mode = FakeCollector::Mode::confirm;
        test::run(BorviUpload::instance().tick(), std::chrono::seconds(30));
        QCOMPARE(fake->uploads.size(), 2);
        QCOMPARE(ids(fake->uploads[1]), QList<qint64>({1, 2, 3}));
        QCOMPARE(fake->uploads[1][0]["events"], fake->uploads[0][0]["events"]);
        QTRY_COMPARE_WITH_TIMEOUT(storedCount(), 0, 10000);
    }

    void unreachableCollectorKeepsTheBatches() {
        start(60 * 60 * 1000);
        store(1);
        BorviOptions &o = *Analytics::options().borviOptions;
        o.urlPath = QStringLiteral("https://127.0.0.1:1");
        ConsoleCapture console;
        test::run(BorviUpload::instance().tick(), std::chrono::seconds(30));
        QCOMPARE(storedCount(), 1);
        QVERIFY(console.all().contains("null"));
    }

    void aBacklogDrainsFiftyAtATick() {
        start(300);
        store(120);
        QTRY_COMPARE_WITH_TIMEOUT(fake->uploads.size(), qsizetype(3), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(storedCount(), 0, 10000);
        QList<qint64> expected;
        for (qint64 i = 1; i <= 50; ++i) expected << i;
        QCOMPARE(ids(fake->uploads[0]), expected);
        QCOMPARE(fake->uploads[1].size(), size_t(50));
        QCOMPARE(ids(fake->uploads[1]).first(), 51);
        QCOMPARE(fake->uploads[2].size(), size_t(20));
        QCOMPARE(ids(fake->uploads[2]).last(), 120);
    }

    void anEmptyStoreSendsNothing() {
        start(60 * 60 * 1000);
        ConsoleCapture console;
        test::run(BorviUpload::instance().tick());
        QVERIFY(console.all().contains("BorviUpload _upload borviLogList isEmpty"));
        QCOMPARE(fake->server.requestCount(), 0);
        QVERIFY(BorviUpload::instance().lastFinishedTick() > 0);
    }

    void aSlowUploadMakesTheNextTickSkip() {
        start(200);
        store(2);
        fake->mode = FakeCollector::Mode::hold;
        QTRY_COMPARE_WITH_TIMEOUT(fake->heldCount(), 1, 20000);
        const qint64 before = BorviUpload::instance().lastFinishedTick();
        QTRY_VERIFY_WITH_TIMEOUT(BorviUpload::instance().skippedTicks() >= 2, 20000);
        QCOMPARE(BorviUpload::instance().lastFinishedTick(), before);
        QCOMPARE(fake->server.requestCount(), 1);
        fake->mode = FakeCollector::Mode::confirm;
        fake->releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(storedCount(), 0, 20000);
        QVERIFY(BorviUpload::instance().lastFinishedTick() > before);
    }

    void stalledTimerIsReplacedWhenAnEventArrives() {
        qint64 now = 1'000'000;
        BorviUpload::clock = [&now] { return now; };
        start(60000);
        BorviUpload &upload = BorviUpload::instance();
        QVERIFY(upload.hasTimer());
        // No tick has ended yet: an event changes nothing.
        {
            ConsoleCapture console;
            upload.tryUploadPeriodic();
            QVERIFY(!console.all().contains("time out"));
        }
        test::run(upload.tick()); // an empty store: the tick ends at "now"
        QCOMPARE(upload.lastFinishedTick(), now);
        now += 120000;
        {
            ConsoleCapture console;
            upload.tryUploadPeriodic();
            QVERIFY(!console.all().contains("time out"));
        }
        now += 10000; // 130000 ms after the last finished tick
        {
            ConsoleCapture console;
            Analytics::pageIn(QStringLiteral("late"));
            QTRY_VERIFY_WITH_TIMEOUT(console.all().contains("BorviUpload tryUploadPeriodic time out"), 10000);
        }
        QVERIFY(upload.hasTimer());
    }
};

QTEST_GUILESS_MAIN(TestBorviUpload)
#include "test_borvi_upload.moc"
