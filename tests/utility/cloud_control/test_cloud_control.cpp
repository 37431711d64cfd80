// The cloud configuration against a TLS fake of the service on loopback:
// the request, the cache, the merge and every way the service can fail.
#include "app/utility/application.h"
#include "app/utility/cloud_control/cloud_control.h"
#include "app/utility/preferences/preferences_store.h"
#include "app/utility/service_settings.h"
#include "coro_test.h"
#include "fake_pc.h"
#include "fake_services.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

Json item(const char *code, qint64 version, Json map) {
    Json o = Json::object();
    o["businessCode"] = code;
    o["businessVersion"] = version;
    o["configMap"] = std::move(map);
    return o;
}

} // namespace

class TestCloudControl : public QObject {
    Q_OBJECT

    // One window instance of the product: fresh host, fresh statics, the same
    // data folder and registry for every instance of a test.
    struct Instance {
        FakeHostInstance host;
        Instance(const QString &appData, std::shared_ptr<QHash<QString, QCborValue>> registry) {
            FakePcFacts facts;
            facts.localAppData = appData;
            scriptPc(host.host, facts, registry);
            CloudControl::reset();
            PreferencesStore::resetShared();
        }
        ~Instance() {
            CloudControl::reset();
            PreferencesStore::resetShared();
        }
        // Runs the start-up's cloud step; a failure is the step's own (nobody waits for it).
        bool setup(QStringList groups = {QStringLiteral("basics")}) {
            try {
                test::run(CloudControl::shared().setup(groups), std::chrono::seconds(20));
                return true;
            } catch (const test::Timeout &) {
                throw;
            } catch (const std::exception &e) {
                qWarning() << "cloud setup ended with" << e.what();
                return false;
            }
        }
        std::optional<QString> cached(const QString &code) {
            auto store = test::run(PreferencesStore::shared());
            return store->getString(QStringLiteral("Config.business.") + code);
        }
        QString read(const char *key, const char *fallback = "default") {
            const Json v = test::run(CloudControl::shared().readConfig(QString::fromLatin1(key), Json(fallback)));
            return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
        }
    };

    QTemporaryDir appData;
    std::shared_ptr<QHash<QString, QCborValue>> registry = std::make_shared<QHash<QString, QCborValue>>();
    std::unique_ptr<FakeServices> services;

private slots:
    void init() {
        registry->clear();
        QDir(appData.path()).removeRecursively();
        QDir().mkpath(appData.path());
        services = std::make_unique<FakeServices>();
    }
    void cleanup() { ServiceSettings::reset(); }

    void requestIsTheCompactJsonInKeyOrder() {
        FakeCloudConfigService fake(*services);
        services->install(fake.server.hostSetting(), {}, {});
        Instance instance(appData.path(), registry);
        QVERIFY(instance.setup());
        QCOMPARE(fake.requests.size(), 1);
        QVERIFY2(fake.problems.isEmpty(), qPrintable(fake.problems.join("; ")));
        const QString id = test::run(Application::borviId());
        const QString expected =
            QStringLiteral("{\"appId\":\"com.pellandor.app.pc\",\"businessGroupList\":[{\"businessCode\":\"basics\","
                           "\"businessVersion\":-1}],\"conditionProperty\":{\"borvi_id\":\"%1\",\"device_id\":\"%1\","
                           "\"app_id\":\"com.pellandor.app.pc\",\"app_ver_name\":\"3000127\",\"app_ver\":\"3000127\","
                           "\"device_category\":\"PC\",\"device_model\":\"PC\",\"os_type\":\"windows\","
                           "\"os_ver\":\"10.0.19045\",\"lang\":\"en\",\"country\":\"de\",\"carrier\":\"\","
                           "\"screen_width\":1920,\"screen_height\":1080}}")
                .arg(id);
        QCOMPARE(QString::fromUtf8(fake.requests[0]), expected);
    }

    void anUntrustedServiceIsNotTalkedTo() {
        FakeCloudConfigService fake(*services);
        fake.items = {item("basics", 1, Json::object({{"k", "v"}}))};
        services->install(fake.server.hostSetting(), {}, {});
        ServiceSettings s = ServiceSettings::current();
        s.extraCaCertificates.clear(); // the fake's certificate is trusted by nobody
        ServiceSettings::set(s);
        Instance instance(appData.path(), registry);
        QVERIFY(instance.setup());
        QCOMPARE(instance.read("k"), QStringLiteral("default"));
        QCOMPARE(fake.server.requestCount(), 0);
    }

    void fetchedGroupIsCachedAndItsVersionSentNextStart() {
        FakeCloudConfigService fake(*services);
        fake.items = {item("basics", 7, Json::object({{"download_url_regexp", "^https://x/"}, {"k", 1}}))};
        services->install(fake.server.hostSetting(), {}, {});
        {
            Instance first(appData.path(), registry);
            QCOMPARE(first.read("download_url_regexp"), QStringLiteral("default"));
            QVERIFY(first.setup());
            QCOMPARE(first.read("download_url_regexp"), QStringLiteral("^https://x/"));
            QCOMPARE(first.read("k"), QStringLiteral("1"));
            QTRY_VERIFY_WITH_TIMEOUT(first.cached("basics").has_value(), 10000);
            QCOMPARE(*first.cached("basics"), QString::fromStdString(fake.items[0].dump()));
        }
        QVERIFY(QFile::exists(appData.filePath("Pellandor Team/Pellandor/preferences.json")));
        fake.mode = FakeCloudConfigService::Mode::status500;
        Instance second(appData.path(), registry);
        QVERIFY(second.setup());
        QCOMPARE(second.read("download_url_regexp"), QStringLiteral("^https://x/"));
        QCOMPARE(fake.requests.size(), 2);
        const Json sent = Json::parse(fake.requests[1].toStdString());
        QCOMPARE(sent["businessGroupList"][0]["businessVersion"].get<qint64>(), 7);
    }

    void mergeOrderLaterWinsKeysStayNullGivesTheDefault() {
        FakeCloudConfigService fake(*services);
        services->install(fake.server.hostSetting(), {}, {});
        fake.items = {item("basics", 1, Json::object({{"k", "old"}, {"gone", "kept"}, {"b", "basics"}})),
                      item("other", 1, Json::object({{"o", "other"}}))};
        {
            Instance first(appData.path(), registry);
            QVERIFY(first.setup({QStringLiteral("basics"), QStringLiteral("other")}));
            QTRY_VERIFY_WITH_TIMEOUT(first.cached("other").has_value(), 10000);
        }
        // The service's newer versions: "other" first in the reply, so it merges first.
        fake.items = {item("other", 2, Json::object({{"k", "from other"}})),
                      item("basics", 2, Json::object({{"k", "new"}, {"n", nullptr}}))};
        Instance second(appData.path(), registry);
        QVERIFY(second.setup({QStringLiteral("other"), QStringLiteral("basics")}));
        QCOMPARE(second.read("k"), QStringLiteral("new"));
        QCOMPARE(second.read("gone"), QStringLiteral("kept"));
        QCOMPARE(second.read("b"), QStringLiteral("basics"));
        QCOMPARE(second.read("o"), QStringLiteral("other"));
        QCOMPARE(second.read("n", "fallback"), QStringLiteral("fallback"));
        QCOMPARE(second.read("missing", "fallback"), QStringLiteral("fallback"));
        const Json keys = CloudControl::shared().config();
        QStringList order;
        for (auto it = keys.begin(); it != keys.end(); ++it) order << QString::fromStdString(it.key());
        // cached "other" then cached "basics", then fetched keys appended
        QCOMPARE(order, QStringList({"o", "k", "gone", "b", "n"}));
    }

    void failingServiceKeepsTheCacheAndTheDefaults_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("status 500") << int(FakeCloudConfigService::Mode::status500);
        QTest::newRow("garbage") << int(FakeCloudConfigService::Mode::garbage);
        QTest::newRow("unreachable") << -1;
    }
    void failingServiceKeepsTheCacheAndTheDefaults() {
        QFETCH(int, mode);
        FakeCloudConfigService fake(*services);
        fake.items = {item("basics", 3, Json::object({{"k", "cached"}}))};
        services->install(fake.server.hostSetting(), {}, {});
        {
            Instance first(appData.path(), registry);
            QVERIFY(first.setup());
            QTRY_VERIFY_WITH_TIMEOUT(first.cached("basics").has_value(), 10000);
        }
        const QString before = *Instance(appData.path(), registry).cached("basics");
        if (mode < 0) {
            services->install(QStringLiteral("127.0.0.1:1"), {}, {});
        } else {
            fake.mode = FakeCloudConfigService::Mode(mode);
        }
        fake.items = {item("basics", 4, Json::object({{"k", "fresh"}}))};
        Instance second(appData.path(), registry);
        second.setup();
        QCOMPARE(second.read("k"), QStringLiteral("cached"));
        QCOMPARE(second.read("other", "default"), QStringLiteral("default"));
        QCOMPARE(*second.cached("basics"), before);
    }

    void firstStartWithTheServiceDownAsksAgainWithMinusOne() {
        services->install(QStringLiteral("127.0.0.1:1"), {}, {});
        {
            Instance first(appData.path(), registry);
            QVERIFY(first.setup());
            QCOMPARE(first.read("k"), QStringLiteral("default"));
            QVERIFY(!first.cached("basics"));
        }
        FakeCloudConfigService fake(*services);
        services->install(fake.server.hostSetting(), {}, {});
        Instance second(appData.path(), registry);
        QVERIFY(second.setup());
        QCOMPARE(Json::parse(fake.requests.value(0).toStdString())["businessGroupList"][0]["businessVersion"].get<int>(),
                 -1);
    }

    void paddingRule_data() {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::newRow("empty list and five bytes of 5") << QByteArray("{\"data\":[]}") + QByteArray(5, char(5));
        QTest::newRow("last byte larger than the text") << QByteArray(15, ' ') + QByteArray(1, char(20));
        QTest::newRow("padding cuts into the JSON") << QByteArray("{\"data\":[]}") + QByteArray(1, char(3));
    }
    void paddingRule() {
        QFETCH(QByteArray, plaintext);
        FakeCloudConfigService fake(*services);
        fake.mode = FakeCloudConfigService::Mode::plaintext;
        // Whole blocks, the rule's byte last (JSON allows the leading spaces).
        fake.plaintext = QByteArray((16 - plaintext.size() % 16) % 16, ' ') + plaintext;
        services->install(fake.server.hostSetting(), {}, {});
        Instance instance(appData.path(), registry);
        QVERIFY(instance.setup());
        QVERIFY(CloudControl::shared().config().empty());
        QVERIFY(!instance.cached("basics"));
    }

    void badGroupItemsNeverStopTheOthers() {
        FakeCloudConfigService fake(*services);
        Json deep = Json::object();
        Json *at = &deep;
        for (int i = 0; i < 40; ++i) {
            (*at)["d"] = Json::object();
            at = &(*at)["d"];
        }
        fake.items = {item("basics", 1, Json::object({{"deep", deep}})),
                      Json::object({{"businessCode", "basics"}, {"businessVersion", "9"}, {"configMap", {{"x", 1}}}}),
                      Json::object({{"businessCode", "basics"}, {"businessVersion", 2}, {"configMap", "text"}}),
                      item("other", 5, Json::object({{"good", "yes"}})),
                      item("notAsked", 1, Json::object({{"intruder", "yes"}}))};
        services->install(fake.server.hostSetting(), {}, {});
        Instance instance(appData.path(), registry);
        QVERIFY(instance.setup({QStringLiteral("basics"), QStringLiteral("other")}));
        QCOMPARE(instance.read("good"), QStringLiteral("yes"));
        QCOMPARE(instance.read("intruder"), QStringLiteral("default"));
        QCOMPARE(instance.read("x"), QStringLiteral("default"));
        QTRY_VERIFY_WITH_TIMEOUT(instance.cached("other").has_value(), 10000);
        QVERIFY(!instance.cached("basics"));
        QVERIFY(!instance.cached("notAsked"));
    }

    void badCacheEntryIsSkipped() {
        FakeCloudConfigService fake(*services);
        services->install(fake.server.hostSetting(), {}, {});
        {
            Instance first(appData.path(), registry);
            auto store = test::run(PreferencesStore::shared());
            test::run(store->setString(QStringLiteral("Config.business.basics"), QStringLiteral("{not json")));
            test::run(store->setString(QStringLiteral("Config.business.other"),
                                       QString::fromStdString(item("other", 4, {{"o", "cached"}}).dump())));
        }
        Instance second(appData.path(), registry);
        QVERIFY(second.setup({QStringLiteral("basics"), QStringLiteral("other")}));
        QCOMPARE(second.read("o"), QStringLiteral("cached"));
        const Json sent = Json::parse(fake.requests.value(0).toStdString());
        QCOMPARE(sent["businessGroupList"][0]["businessVersion"].get<int>(), -1);
        QCOMPARE(sent["businessGroupList"][1]["businessVersion"].get<int>(), 4);
    }

    void groupsGivenTwiceAreRequestedOnce() {
        FakeCloudConfigService fake(*services);
        services->install(fake.server.hostSetting(), {}, {});
        Instance instance(appData.path(), registry);
        QVERIFY(instance.setup({QStringLiteral("basics"), QStringLiteral("basics")}));
        QCOMPARE(Json::parse(fake.requests.value(0).toStdString())["businessGroupList"].size(), size_t(1));
    }

    void patternsAreBounded() {
        FakeCloudConfigService fake(*services);
        fake.items = {item("basics", 1,
                           Json::object({{"good", "^https://(www\\.)?x\\.com/"},
                                         {"invalid", "(unclosed"},
                                         {"huge", std::string(CloudControl::maxPatternLength + 1, 'a')},
                                         {"number", 5}}))};
        services->install(fake.server.hostSetting(), {}, {});
        Instance instance(appData.path(), registry);
        QVERIFY(instance.setup());
        const QString fallback = QStringLiteral("^fallback$");
        const CloudControl &c = CloudControl::shared();
        QCOMPARE(c.readPattern(QStringLiteral("good"), fallback).pattern(), QStringLiteral("^https://(www\\.)?x\\.com/"));
        for (const char *key : {"invalid", "huge", "number", "absent"}) {
            QCOMPARE(c.readPattern(QString::fromLatin1(key), fallback).pattern(), fallback);
        }
    }
};

QTEST_GUILESS_MAIN(TestCloudControl)
#include "test_cloud_control.moc"
