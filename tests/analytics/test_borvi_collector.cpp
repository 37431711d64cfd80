// The collector's batching and the local event store "borvi.db".
#include "app/analytics/src/analytics.h"
#include "app/analytics/src/borvi/borvi_collector.h"
#include "app/analytics/src/borvi/borvi_db_provider.h"
#include "app/analytics/src/borvi/borvi_upload.h"
#include "app/common/async.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using Json = nlohmann::ordered_json;

namespace {

QStringList recordNames(const QString &events) {
    QStringList names;
    for (const QString &record : events.split(QString(QChar(1)) + QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        names << record.split(QChar(1)).value(2);
    }
    return names;
}

} // namespace

class TestBorviCollector : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<BorviCollector> collector;
    // Each header waits for the gate while it is closed.
    std::shared_ptr<Promise<void>> gate;
    int headerFailures = 0;
    int headersMade = 0;

    void start(qint64 waitPeriod) {
        BorviOptions::Named named;
        const QString path = folder->path();
        named.dbPath = DeferredText([path]() -> QCoro::Task<QString> { co_return path; });
        named.urlPath = QStringLiteral("https://127.0.0.1:1");
        named.uploadIntervalTimeMax = 3600 * 1000;
        named.waitPeriod = waitPeriod;
        collector = std::make_shared<BorviCollector>();
        auto c = collector;
        CollectorFactory factory = [c] { return QList<std::shared_ptr<BaseCollector>>{c}; };
        HeaderGenerator generator = [this]() -> QCoro::Task<BorviHeader> {
            auto g = gate;
            if (g) {
                auto f = g->future();
                co_await f;
            }
            if (headerFailures > 0) {
                --headerFailures;
                throw std::runtime_error("no header now");
            }
            ++headersMade;
            BorviHeader h;
            h.pid = QString::number(headersMade);
            co_return h;
        };
        test::run(Analytics::init(generator, Options(BorviOptions::make(named), factory)));
    }

    QList<BorviLog> stored() { return test::run(BorviDbProvider::instance().getItems()); }
    QStringList storedNames() {
        QStringList names;
        for (const BorviLog &log : stored()) names += recordNames(log.events);
        return names;
    }

private slots:
    void init() {
        folder = std::make_unique<QTemporaryDir>();
        gate.reset();
        headerFailures = 0;
        headersMade = 0;
    }
    void cleanup() {
        collector.reset();
        Analytics::reset();
    }

    void fiveQuickEventsAreSavedTogetherAfterTheWait() {
        start(600);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 5; ++i) Analytics::pageIn(QStringLiteral("p%1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(stored().size(), qsizetype(1), 20000);
        QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(storedNames(), QStringList({"p0", "p1", "p2", "p3", "p4"}));
        QCOMPARE(collector->count(), 0);
        QVERIFY(!collector->isWaiting());
        const Json header = Json::parse(stored()[0].header.toStdString());
        QCOMPARE(header["sdk_ver"], 104);
        QCOMPARE(header["net_type"], 0);
        QVERIFY(header["commit_time"].is_number_integer());
    }

    void aSixthEventSavesAllAtOnce() {
        start(60 * 60 * 1000); // the wait alone would never save in this test
        for (int i = 0; i < 6; ++i) Analytics::event(QStringLiteral("e%1").arg(i), Json::object());
        QTRY_COMPARE_WITH_TIMEOUT(stored().size(), qsizetype(1), 20000);
        QCOMPARE(storedNames(), QStringList({"e0", "e1", "e2", "e3", "e4", "e5"}));
        QTRY_VERIFY_WITH_TIMEOUT(!collector->isWaiting(), 5000);
        QCOMPARE(collector->count(), 0);
    }

    void aSinglePageInIsABatchOfOne() {
        start(300);
        Analytics::pageIn(QStringLiteral("home"));
        QTRY_COMPARE_WITH_TIMEOUT(stored().size(), qsizetype(1), 20000);
        QCOMPARE(storedNames(), QStringList({"home"}));
        QVERIFY(BorviUpload::instance().hasTimer()); // every collected event checks the upload timer
    }

    void overlappingSavesStoreEveryEventOnce() {
        gate = std::make_shared<Promise<void>>();
        start(60 * 60 * 1000);
        QStringList sent;
        for (int i = 0; i < 14; ++i) {
            sent << QStringLiteral("e%1").arg(i);
            Analytics::event(sent.last(), Json::object());
            test::spin(); // let each collection run: saves start at the 6th and each later event
        }
        QTRY_VERIFY_WITH_TIMEOUT(collector->count() == 14, 10000); // every save still waits for its header
        gate->setValue();
        QTRY_COMPARE_WITH_TIMEOUT(storedNames().size(), qsizetype(14), 20000);
        QStringList names = storedNames();
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 14);
        names.sort();
        sent.sort();
        QCOMPARE(names, sent);
        // The saves that found the buffer already taken stored nothing.
        for (const BorviLog &log : stored()) QVERIFY(!log.events.isEmpty());
    }

    void aMissingHeaderKeepsTheEventsForTheNextTry() {
        headerFailures = 1;
        start(300);
        Analytics::pageIn(QStringLiteral("kept"));
        QTRY_COMPARE_WITH_TIMEOUT(stored().size(), qsizetype(1), 20000);
        QCOMPARE(storedNames(), QStringList({"kept"}));
        QCOMPARE(headerFailures, 0);
    }

    void storeSchemaAndIds() {
        start(300);
        auto db = BorviDbProvider::instance().database();
        QVERIFY(db);
        QCOMPARE(test::run(db->userVersion()), 1);
        const QList<SqlRow> schema =
            test::run(db->rawQuery(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'log'")));
        QCOMPARE(schema.size(), 1);
        QCOMPARE(*schema[0].value("sql").text(),
                 QStringLiteral("CREATE TABLE log (id INTEGER PRIMARY KEY AUTOINCREMENT, header TEXT, events TEXT, "
                                "lat TEXT, lng TEXT)"));
        for (int i = 0; i < 3; ++i) {
            test::run(BorviDbProvider::instance().saveItems(BorviLog::of("{}", QStringLiteral("b%1").arg(i))));
        }
        QList<BorviLog> logs = stored();
        QCOMPARE(logs.size(), 3);
        QCOMPARE(logs[0].id, 1);
        QCOMPARE(logs[2].id, 3);
        QVERIFY(!logs[0].lat && !logs[0].lng);
        test::run(BorviDbProvider::instance().deleteItems({}));
        QCOMPARE(stored().size(), 3);
        test::run(BorviDbProvider::instance().deleteItems(logs));
        QCOMPARE(stored().size(), 0);
        test::run(BorviDbProvider::instance().saveItems(BorviLog::of("{}", "after")));
        QCOMPARE(stored().value(0).id, 4);
    }

    void oldestFiftyFirstAndAnOldStoreIsKept() {
        start(300);
        for (int i = 0; i < 120; ++i) {
            test::run(BorviDbProvider::instance().saveItems(BorviLog::of("{}", QString::number(i))));
        }
        QList<BorviLog> logs = stored();
        QCOMPARE(logs.size(), 50);
        for (int i = 0; i < 50; ++i) QCOMPARE(logs[i].id, i + 1);
        // The next instance opens the same file unchanged.
        collector.reset();
        Analytics::reset();
        start(300);
        logs = stored();
        QCOMPARE(logs.size(), 50);
        QCOMPARE(logs[0].id, 1);
        QCOMPARE(logs[0].events, QStringLiteral("0"));
    }

    void aSaveWithoutAStoreLosesTheBatch() {
        start(300);
        BorviDbProvider::instance().reset(); // as when opening failed
        ConsoleCapture console;
        Analytics::pageIn(QStringLiteral("lost"));
        QTRY_VERIFY_WITH_TIMEOUT(console.all().contains(QStringLiteral("插入失败.")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(collector->count(), 0, 5000);
    }
};

QTEST_GUILESS_MAIN(TestBorviCollector)
#include "test_borvi_collector.moc"
