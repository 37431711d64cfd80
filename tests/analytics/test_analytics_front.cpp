// The library's front: options, console lines, the collectors' calls, and the
// main window's statistics events.
#include "app/analytics/src/analytics.h"
#include "app/analytics/src/borvi/borvi_collector.h"
#include "app/analytics/src/borvi/borvi_db_provider.h"
#include "app/analytics/src/borvi/borvi_upload.h"
#include "app/utility/analytics/statistics.h"
#include "app/utility/service_settings.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

struct Call {
    QString kind;
    QString name;
    Json parameters;
};

class Recorder : public BaseCollector {
public:
    void onPageInEvent(const QString &name, const Json &p) override { calls.append({"in", name, p}); }
    void onPageOutEvent(const QString &name, const Json &p) override { calls.append({"out", name, p}); }
    void onLogEvent(const QString &name, const Json &p) override { calls.append({"log", name, p}); }
    QList<Call> calls;
};

HeaderGenerator noHeader() {
    return []() -> QCoro::Task<BorviHeader> { co_return BorviHeader{}; };
}

} // namespace

class TestAnalyticsFront : public QObject {
    Q_OBJECT
    std::shared_ptr<Recorder> recorder;

    void startWithRecorder() {
        recorder = std::make_shared<Recorder>();
        auto r = recorder;
        CollectorFactory factory = [r] { return QList<std::shared_ptr<BaseCollector>>{r}; };
        test::run(Analytics::init(noHeader(), Options(std::nullopt, factory)));
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() {
        Analytics::reset();
        ServiceSettings::reset();
    }

    void reportingBeforeInitFails() {
        QVERIFY_THROWS_EXCEPTION(AnalyticsNotStarted, Analytics::event("x"));
        QVERIFY_THROWS_EXCEPTION(AnalyticsNotStarted, Analytics::pageIn("x"));
    }

    void linesAndCalls() {
        startWithRecorder();
        QVERIFY(!Analytics::options().borviOptions); // no BorviCollector: nothing stored
        QVERIFY(!BorviDbProvider::instance().database());
        QVERIFY(!BorviUpload::instance().hasTimer());
        ConsoleCapture console;
        Analytics::pageIn(QStringLiteral("qrcode"));
        Analytics::pageOut(QStringLiteral("qrcode"));
        Analytics::event(QStringLiteral("empty"), Json::object());
        Json p = Json::object();
        p["pve_cur"] = "/main/leftBar/history";
        p["n"] = 3;
        p["flag"] = true;
        p["none"] = nullptr;
        Analytics::event(QStringLiteral("VE_Click"), p);
        const QString out = console.all();
        QVERIFY(out.contains("Analytics pageIn: name = qrcode params = {}"));
        QVERIFY(out.contains("Analytics pageOut: name = qrcode params = {}"));
        QVERIFY(out.contains("Analytics event: name = empty params = {}"));
        QVERIFY(out.contains("Analytics event: name = VE_Click params = {pve_cur: /main/leftBar/history, n: 3, "
                             "flag: true, none: null}"));
        QCOMPARE(recorder->calls.size(), 4);
        QCOMPARE(recorder->calls[0].kind, QStringLiteral("in"));
        QVERIFY(recorder->calls[0].parameters.empty());
        QCOMPARE(recorder->calls[2].kind, QStringLiteral("log"));
        QVERIFY(recorder->calls[2].parameters.is_object());
        QCOMPARE(recorder->calls[3].parameters, p);
    }

    void defaultOptions() {
        ServiceSettings s = ServiceSettings::defaults();
        s.collectorHost = QStringLiteral("collector.test:9443");
        ServiceSettings::set(s);
        const Options o;
        QCOMPARE(o.collector.size(), 2);
        QVERIFY(std::dynamic_pointer_cast<BorviCollector>(o.collector[0]));
        QVERIFY(std::dynamic_pointer_cast<OrvakCollector>(o.collector[1]));
        QVERIFY(o.borviOptions);
        QCOMPARE(o.borviOptions->urlPath, QStringLiteral("https://collector.test:9443/"));
        QCOMPARE(o.borviOptions->uploadIntervalTimeMax, 45000);
        QCOMPARE(o.borviOptions->uploadItemCountMax, 50);
        QCOMPARE(o.borviOptions->waitCount, 5);
        QCOMPARE(o.borviOptions->waitPeriod, 5000);
        QVERIFY(o.borviOptions->isNonWifiUploadEnabled);
    }

    void givenOptionsWithoutAFactory() {
        BorviOptions::Named named;
        named.urlPath = QStringLiteral("https://c.test");
        named.uploadIntervalTimeMax = 60000;
        const Options o(BorviOptions::make(named));
        QCOMPARE(o.collector.size(), 2);
        QCOMPARE(o.borviOptions->urlPath, QStringLiteral("https://c.test"));
        QCOMPARE(o.borviOptions->uploadIntervalTimeMax, 60000);
    }

    void factoryWithABorviCollectorGetsDefaultOptions() {
        CollectorFactory factory = [] {
            return QList<std::shared_ptr<BaseCollector>>{std::make_shared<BorviCollector>()};
        };
        Options o(std::nullopt, factory);
        QVERIFY(o.borviOptions);
        QCOMPARE(o.borviOptions->uploadIntervalTimeMax, 45000);
        QVERIFY(o.borviOptions->urlPath.startsWith("https://") && o.borviOptions->urlPath.endsWith("/"));
        test::run(Analytics::init(noHeader(), std::move(o)));
        const QString db = QDir(BaseOptions::defaultDatabaseFolder()).filePath("borvi.db");
        QVERIFY2(QFile::exists(db), qPrintable(db));
        QVERIFY(BorviUpload::instance().hasTimer());
        QFile::remove(db);
    }

    void factoryWithoutABorviCollectorIgnoresGivenOptions() {
        auto r = std::make_shared<Recorder>();
        CollectorFactory factory = [r] { return QList<std::shared_ptr<BaseCollector>>{r}; };
        Options o(BorviOptions::make(), factory);
        QVERIFY(!o.borviOptions);
    }

    void setupFailsWhenTheStoreCannotBeOpened() {
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath("plain-file");
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ServiceSettings s = ServiceSettings::defaults();
        ServiceSettings::set(s);
        QVERIFY(test::failsWith<std::exception>(Analytics::setup(notAFolder)));
        // Reports still reach the collector (its saves are lost).
        Analytics::pageIn(QStringLiteral("after"));
        QCOMPARE(Analytics::options().borviOptions->uploadIntervalTimeMax, Analytics::applicationUploadInterval);
        QCOMPARE(Analytics::options().borviOptions->urlPath, QStringLiteral("https://") + s.collectorHost);
    }

    void statisticsEvents() {
        startWithRecorder();
        Statistics::homePageIn();
        Statistics::historyPageOut();
        Statistics::homeClickHistory();
        Statistics::homeClickSetting();
        Statistics::settingClick(QStringLiteral("/setting/content/select"));
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 2500;
        Statistics::connectResultEvent(true, start);
        Statistics::connectResultEvent(false, start);
        const auto &c = recorder->calls;
        QCOMPARE(c.size(), 7);
        QCOMPARE(c[0].kind + c[0].name, QStringLiteral("inhome"));
        QCOMPARE(c[1].kind + c[1].name, QStringLiteral("outhistory"));
        QCOMPARE(c[2].name, QStringLiteral("VE_Click"));
        QCOMPARE(c[2].parameters.dump(), std::string("{\"pve_cur\":\"/main/leftBar/history\"}"));
        QCOMPARE(c[3].parameters["pve_cur"], "/main/topBar/setting");
        QCOMPARE(c[4].parameters["pve_cur"], "/setting/content/select");
        QCOMPARE(c[5].name, QStringLiteral("UF_SendScanConnect"));
        QStringList keys;
        for (auto it = c[5].parameters.begin(); it != c[5].parameters.end(); ++it) keys << it.key().c_str();
        QCOMPARE(keys, QStringList({"discover_method_result", "result", "connect_failed_details", "connect_time",
                                    "retry_cnt"}));
        QCOMPARE(c[5].parameters["discover_method_result"], "qrcode");
        QCOMPARE(c[5].parameters["result"], "connect_hotspot_success");
        QCOMPARE(c[6].parameters["result"], "connect_hotspot_failed");
        QCOMPARE(c[6].parameters["connect_failed_details"], "");
        QCOMPARE(c[6].parameters["retry_cnt"], 0);
        const qint64 elapsed = c[5].parameters["connect_time"].get<qint64>();
        QVERIFY2(elapsed >= 2500 && elapsed < 2500 + 5000, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsFront)
#include "test_analytics_front.moc"
