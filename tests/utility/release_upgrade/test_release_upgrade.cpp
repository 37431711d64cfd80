// The upgrade-information request and the reading of its reply, against a
// fake of the service on loopback; the update's file names and checksum.
#include "app/utility/application.h"
#include "app/utility/release_upgrade/release_upgrade.h"
#include "app/utility/release_upgrade/release_upgrade_config.h"
#include "app/utility/release_upgrade/release_upgrade_logic.h"
#include "app/utility/service_settings.h"
#include "coro_test.h"
#include "fake_pc.h"
#include "fake_services.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

struct Outcome {
    int successes = 0;
    int failures = 0;
    QStringList values; // md5, version, address, size
};

Outcome ask() {
    Outcome o;
    ReleaseUpgradeLogic::Success success = [&o](QString md5, QString version, QString url, qint64 size) {
        ++o.successes;
        o.values = {md5, version, url, QString::number(size)};
    };
    std::function<void()> failure = [&o] { ++o.failures; };
    test::run(ReleaseUpgradeLogic::releaseUpgradeDataTask(success, failure), std::chrono::seconds(20));
    return o;
}

// JSON written with single quotes (a raw string literal would hide the test
// class from moc).
QByteArray js(const char *text) {
    return QByteArray(text).replace('\'', '"');
}

FakeHttpResponse body(int status, QByteArray text) {
    FakeHttpResponse r;
    r.status = status;
    r.body = std::move(text);
    return r;
}

} // namespace

Q_DECLARE_METATYPE(FakeHttpResponse)

class TestReleaseUpgrade : public QObject {
    Q_OBJECT
    QTemporaryDir appData;

private slots:
    void cleanup() { ServiceSettings::reset(); }

    void requestCarriesTextsAndTheEnvelopedDeviceBlock() {
        FakeHostInstance instance;
        FakePcFacts facts;
        facts.localAppData = appData.path();
        scriptPc(instance.host, facts);
        FakeServices services;
        FakeUpgradeService fake(services);
        services.install({}, fake.server.hostSetting(), {});
        fake.reply = body(200, js("{'result_code':500,'data':{}}"));
        const Outcome o = ask();
        QCOMPARE(o.failures, 1);
        QVERIFY2(fake.problems.isEmpty(), qPrintable(fake.problems.join("; ")));
        QCOMPARE(fake.requests.size(), 1);
        const QString id = test::run(Application::borviId());
        Json expected = Json::object();
        expected["api_version"] = "1";
        expected["os_version"] = "10";
        expected["screen_width"] = "1920";
        expected["screen_height"] = "1080";
        expected["os_type"] = "windows";
        expected["identity_id"] = id.toStdString();
        expected["app_id"] = "com.pellandor.app.pc";
        expected["app_version"] = "3000127";
        expected["net"] = "wifi";
        expected["trace_id"] = "";
        Json sent = fake.requests[0];
        QVERIFY(sent["s"].is_string());
        sent.erase("s");
        QCOMPARE(QString::fromStdString(sent.dump()), QString::fromStdString(expected.dump()));
        QCOMPARE(fake.server.requests()[0].body.right(1), QByteArray("}"));
        QVERIFY(!fake.server.requests()[0].body.contains(": ")); // compact
        QCOMPARE(fake.deviceBlocks.size(), 1);
        QCOMPARE(QString::fromStdString(fake.deviceBlocks[0].dump()),
                 QStringLiteral("{\"country\":\"de\",\"lang\":\"en\",\"lng\":\"\",\"lat\":\"\",\"borvi_id\":\"%1\","
                                "\"device_id\":\"%1\"}")
                     .arg(id));
    }

    void osVersionText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("major");
        QTest::addColumn<bool>("complains");
        QTest::newRow("windows 10") << "10.0.19045" << qint64(10) << false;
        QTest::newRow("windows 7") << "6.1" << qint64(6) << false;
        QTest::newRow("a whole number") << "11" << qint64(11) << false;
        QTest::newRow("no number before the dot") << "x.1" << qint64(0) << true;
        QTest::newRow("no number at all") << "Windows" << qint64(0) << true;
        QTest::newRow("empty") << "" << qint64(0) << true;
    }
    void osVersionText() {
        QFETCH(QString, text);
        QFETCH(qint64, major);
        QFETCH(bool, complains);
        ConsoleCapture console;
        QCOMPARE(ReleaseUpgradeConfig::_parseVerson(text), major);
        QCOMPARE(console.all().contains(QStringLiteral("_parseValidVerson: Error osVer = ") + text), complains);
    }

    void replyRules_data() {
        QTest::addColumn<FakeHttpResponse>("reply");
        QTest::addColumn<QString>("outcome"); // success, failure, none
        QTest::addColumn<QStringList>("values");
        QTest::newRow("an offer") << body(200, js("{'msg':'ok','timestamp':5,'result_code':200,'data':{'md5':'0cc175b9c0f1b6a831c399e269772661','cdn_url':'http://cdn/p.zip','app_version_code':'3000200','file_size':1234}}"))
                                  << "success"
                                  << QStringList{"0cc175b9c0f1b6a831c399e269772661", "3000200", "http://cdn/p.zip", "1234"};
        QTest::newRow("missing md5 and address") << body(200, js("{'result_code':200,'data':{'app_version_code':'7'}}"))
                                                 << "success" << QStringList{"", "7", "", "0"};
        QTest::newRow("result code 500") << body(200, js("{'result_code':500,'data':{}}")) << "failure" << QStringList();
        QTest::newRow("result code 500 without data") << body(200, js("{'result_code':500}")) << "none" << QStringList();
        QTest::newRow("version as a number") << body(200, js("{'result_code':200,'data':{'app_version_code':3000200}}"))
                                             << "none" << QStringList();
        QTest::newRow("result code as text") << body(200, js("{'result_code':'200','data':{}}")) << "none" << QStringList();
        QTest::newRow("size as text") << body(200, js("{'result_code':200,'data':{'app_version_code':'1','file_size':'9'}}"))
                                      << "none" << QStringList();
        QTest::newRow("no version") << body(200, js("{'result_code':200,'data':{'md5':'x'}}")) << "none" << QStringList();
        QTest::newRow("version with a dot") << body(200, js("{'result_code':200,'data':{'app_version_code':'3.0'}}"))
                                            << "none" << QStringList();
        QTest::newRow("version naming a folder") << body(200, js("{'result_code':200,'data':{'app_version_code':'..\\\\x'}}"))
                                                 << "none" << QStringList();
        QTest::newRow("eleven digits") << body(200, js("{'result_code':200,'data':{'app_version_code':'12345678901'}}"))
                                       << "none" << QStringList();
        QTest::newRow("status 500") << body(500, js("{'result_code':200,'data':{'app_version_code':'1'}}")) << "failure"
                                    << QStringList();
        QTest::newRow("not JSON") << body(200, "<html>") << "none" << QStringList();
        QTest::newRow("a list") << body(200, "[1]") << "none" << QStringList();
        QTest::newRow("not UTF-8") << body(200, "{\"result_code\":200,\"msg\":\"\xff\",\"data\":{}}") << "none"
                                   << QStringList();
    }
    void replyRules() {
        QFETCH(FakeHttpResponse, reply);
        QFETCH(QString, outcome);
        QFETCH(QStringList, values);
        FakeHostInstance instance;
        FakePcFacts facts;
        facts.localAppData = appData.path();
        scriptPc(instance.host, facts);
        FakeServices services;
        FakeUpgradeService fake(services);
        services.install({}, fake.server.hostSetting(), {});
        fake.reply = reply;
        const Outcome o = ask();
        QCOMPARE(o.successes, outcome == "success" ? 1 : 0);
        QCOMPARE(o.failures, outcome == "failure" ? 1 : 0);
        if (outcome == "success") QCOMPARE(o.values, values);
    }

    void unreachableServiceFails() {
        FakeHostInstance instance;
        FakePcFacts facts;
        scriptPc(instance.host, facts);
        FakeServices services;
        services.install({}, QStringLiteral("127.0.0.1:1"), {});
        const Outcome o = ask();
        QCOMPARE(o.failures, 1);
        QCOMPARE(o.successes, 0);
    }

    void fileNames() {
        FakeHostInstance instance;
        FakePcFacts facts;
        facts.localAppData = QStringLiteral("C:\\Users\\u\\AppData\\Local");
        scriptPc(instance.host, facts);
        QCOMPARE(test::run(ReleaseUpgradeConfig::zipFilePath(QStringLiteral("3000200"))),
                 QStringLiteral("C:\\Users\\u\\AppData\\Local\\Pellandor Team\\Pellandor\\pellandor-update-3000200.zip"));
        QVERIFY(test::run(ReleaseUpgradeConfig::exeFilePath(QStringLiteral("42"))).endsWith("\\pellandor-update-42.exe"));
        for (const char *bad : {"", "1.2", "..\\..\\x", "12345678901", "12a"}) {
            QVERIFY(test::failsWith<VersionTextError>(ReleaseUpgradeConfig::zipFilePath(QString::fromLatin1(bad))));
            QVERIFY(test::failsWith<VersionTextError>(ReleaseUpgradeConfig::exeFilePath(QString::fromLatin1(bad))));
        }
    }

    void checksum() {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.zip");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray content = QByteArray(300000, 'z') + "end";
        f.write(content);
        f.close();
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        QCOMPARE(test::run(ReleaseUpgrade::fileMD5(path)), std::optional<QString>(md5));
        QVERIFY(test::run(ReleaseUpgradeLogic::verify(path, md5)));
        QVERIFY(!test::run(ReleaseUpgradeLogic::verify(path, md5.toUpper())));
        QVERIFY(!test::run(ReleaseUpgradeLogic::verify(path, QString())));
        QVERIFY(!test::run(ReleaseUpgrade::fileMD5(dir.filePath("missing"))));
        QVERIFY(!test::run(ReleaseUpgradeLogic::verify(dir.filePath("missing"), md5)));
        QVERIFY(!test::run(ReleaseUpgrade::fileMD5(dir.path()))); // a folder is no package
    }
};

QTEST_GUILESS_MAIN(TestReleaseUpgrade)
#include "test_release_upgrade.moc"
