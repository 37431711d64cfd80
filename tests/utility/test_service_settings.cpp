// The service settings file, addresses, redaction, and the preferences store.
#include "app/utility/preferences/preferences_store.h"
#include "app/utility/service_settings.h"
#include "coro_test.h"
#include "fake_pc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestServiceSettings : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ServiceSettings::reset(); }

    void fileMembersReplaceDefaults() {
        QStringList problems;
        const ServiceSettings s = ServiceSettings::fromJson(
            "{\"cloud_config_host\":\"c.test:8443\",\"upgrade_host\":\"u.test\",\"collector_host\":\"k.test\","
            "\"envelope_public_key\":\"KEY\",\"reply_key_secret\":\"S\",\"analytics_app_token\":\"T\","
            "\"extra_ca_certificates\":\"/ca.pem\",\"package_size_limit\":1000}",
            ServiceSettings::defaults(), &problems);
        QVERIFY(problems.isEmpty());
        QCOMPARE(s.cloudConfigHost, QStringLiteral("c.test:8443"));
        QCOMPARE(s.upgradeHost, QStringLiteral("u.test"));
        QCOMPARE(s.collectorHost, QStringLiteral("k.test"));
        QCOMPARE(s.envelopePublicKey, QStringLiteral("KEY"));
        QCOMPARE(s.replyKeySecret, QStringLiteral("S"));
        QCOMPARE(s.analyticsAppToken, QStringLiteral("T"));
        QCOMPARE(s.extraCaCertificates, QStringLiteral("/ca.pem"));
        QCOMPARE(s.packageSizeLimit, 1000);
    }

    void badMembersKeepTheirDefaultsAndHideTheirValues() {
        QStringList problems;
        const ServiceSettings d = ServiceSettings::defaults();
        const ServiceSettings s = ServiceSettings::fromJson(
            "{\"reply_key_secret\":12345,\"package_size_limit\":-5,\"upgrade_host\":\"ok.test\"}", d, &problems);
        QCOMPARE(s.replyKeySecret, d.replyKeySecret);
        QCOMPARE(s.packageSizeLimit, d.packageSizeLimit);
        QCOMPARE(s.upgradeHost, QStringLiteral("ok.test"));
        QCOMPARE(problems.size(), 2);
        QVERIFY(problems.join(' ').contains("reply_key_secret"));
        QVERIFY(!problems.join(' ').contains("12345"));
        problems.clear();
        QCOMPARE(ServiceSettings::fromJson("[not json", d, &problems).cloudConfigHost, d.cloudConfigHost);
        QCOMPARE(problems.size(), 1);
    }

    void serviceAddresses_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("url");
        QTest::newRow("host") << "config.test" << "https://config.test/p";
        QTest::newRow("host and port") << "127.0.0.1:8443" << "https://127.0.0.1:8443/p";
        QTest::newRow("ipv6") << "[::1]:9000" << "https://[::1]:9000/p";
        QTest::newRow("a path") << "h.test/x" << "";
        QTest::newRow("user info") << "u@h.test" << "";
        QTest::newRow("a query") << "h.test?a" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("bad port") << "h.test:99999" << "";
    }
    void serviceAddresses() {
        QFETCH(QString, setting);
        QFETCH(QString, url);
        const QUrl u = ServiceSettings::serviceUrl(QStringLiteral("https"), setting, QStringLiteral("/p"));
        QCOMPARE(u.isValid() ? u.toString() : QString(), url);
    }

    void theFileInTheDataFolderIsReadOnce() {
        QTemporaryDir appData;
        const QString folder = appData.filePath("Pellandor Team/Pellandor");
        QVERIFY(QDir().mkpath(folder));
        QFile f(folder + "/services.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"collector_host\":\"collector.test:444\",\"analytics_app_token\":\"SECRET77\"}");
        f.close();
        FakeHostInstance instance;
        FakePcFacts facts;
        facts.localAppData = appData.path();
        scriptPc(instance.host, facts);
        const ServiceSettings s = test::run(ServiceSettings::get());
        QCOMPARE(s.collectorHost, QStringLiteral("collector.test:444"));
        QCOMPARE(ServiceSettings::current().analyticsAppToken, QStringLiteral("SECRET77"));
        QCOMPARE(s.cloudConfigHost, ServiceSettings::defaults().cloudConfigHost);
        QCOMPARE(ServiceSettings::redact("token SECRET77 and " + ServiceSettings::defaults().replyKeySecret),
                 QStringLiteral("token <redacted> and <redacted>"));
        QVERIFY(QFile::remove(folder + "/services.json"));
        QCOMPARE(test::run(ServiceSettings::get()).collectorHost, QStringLiteral("collector.test:444"));
    }

    void withoutAFileOrDataFolderTheDefaultsHold() {
        FakeHostInstance instance;
        FakePcFacts facts; // no data folder
        scriptPc(instance.host, facts);
        QCOMPARE(test::run(ServiceSettings::get()).upgradeHost, ServiceSettings::defaults().upgradeHost);
    }

    void preferencesPersistPrivately() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/preferences.json");
        {
            auto store = test::run(PreferencesStore::open(path));
            QVERIFY(!store->getString("a"));
            test::run(store->setString("a", "1"));
            test::run(store->setString("b", QString::fromUtf8("ünïcode")));
            test::run(store->setString("a", "2"));
        }
        QCOMPARE(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        auto again = test::run(PreferencesStore::open(path));
        QCOMPARE(again->getString("a"), std::optional<QString>("2"));
        QCOMPARE(again->getString("b"), std::optional<QString>(QString::fromUtf8("ünïcode")));
    }

    void unusablePreferenceFilesGiveAnEmptyStore_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{{{");
        QTest::newRow("a list") << QByteArray("[\"a\"]");
        QTest::newRow("too large") << QByteArray(PreferencesStore::maxFileBytes + 1, ' ');
    }
    void unusablePreferenceFilesGiveAnEmptyStore() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("preferences.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        auto store = test::run(PreferencesStore::open(path));
        QVERIFY(!store->getString("a"));
        test::run(store->setString("k", "v"));
        QCOMPARE(test::run(PreferencesStore::open(path))->getString("k"), std::optional<QString>("v"));
    }
};

QTEST_GUILESS_MAIN(TestServiceSettings)
#include "test_service_settings.moc"
