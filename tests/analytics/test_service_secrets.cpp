// One run of every service client against the fakes, with the whole console
// captured: no configured secret and no key of any envelope or reply may
// appear in it.
#include "app/analytics/src/analytics.h"
#include "app/analytics/src/borvi/borvi_upload.h"
#include "app/utility/cloud_control/cloud_control.h"
#include "app/utility/preferences/preferences_store.h"
#include "app/utility/release_upgrade/release_upgrade_logic.h"
#include "app/utility/service_settings.h"
#include "app/utility/user_directory.h"
#include "coro_test.h"
#include "fake_pc.h"
#include "fake_services.h"

#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

class TestServiceSecrets : public QObject {
    Q_OBJECT
private slots:
    void noSecretReachesTheConsole() {
        QTemporaryDir appData;
        FakeServices services;
        FakeCloudConfigService cloud(services);
        FakeUpgradeService upgrade(services);
        FakeCollector collector(services);
        Json map = Json::object();
        map["download_url_regexp"] = "^https://";
        Json item = Json::object();
        item["businessCode"] = "basics";
        item["businessVersion"] = 3;
        item["configMap"] = map;
        cloud.items = {item};
        upgrade.reply.body = QByteArray("{\"result_code\":200,\"data\":{\"md5\":\"ab\",\"app_version_code\":\"3000200\"}}");
        services.install(cloud.server.hostSetting(), upgrade.server.hostSetting(), collector.server.hostSetting());

        ConsoleCapture console;
        {
            FakeHostInstance instance;
            FakePcFacts facts;
            facts.localAppData = appData.path();
            scriptPc(instance.host, facts);
            const QString dataFolder = test::run(WindowsUserDirectory::data());
            test::run(Analytics::setup(dataFolder));
            // A careless caller hands secrets to an event: the line hides them.
            Json careless = Json::object();
            careless["token"] = services.appToken.toStdString();
            careless["secret"] = "x" + services.replyKeySecret.toStdString() + "y";
            Analytics::event(QStringLiteral("careless"), careless);
            for (int i = 0; i < 6; ++i) Analytics::pageIn(QStringLiteral("page%1").arg(i));
            QTRY_VERIFY_WITH_TIMEOUT(console.all().contains("BorviDbProvider saveItems"), 20000);
            test::run(BorviUpload::instance().tick(), std::chrono::seconds(30));
            QCOMPARE(collector.uploads.size(), 1);
            QCOMPARE(QString::fromStdString(collector.uploads[0][0]["header"]["app_token"]), services.appToken);

            CloudControl::reset();
            PreferencesStore::resetShared();
            test::run(CloudControl::shared().setup({QStringLiteral("basics")}), std::chrono::seconds(30));
            QCOMPARE(cloud.requests.size(), 1);
            QVERIFY(!CloudControl::shared().config().empty());

            int offers = 0;
            ReleaseUpgradeLogic::Success success = [&offers](QString, QString, QString, qint64) { ++offers; };
            test::run(ReleaseUpgradeLogic::releaseUpgradeDataTask(success, [] {}), std::chrono::seconds(30));
            QCOMPARE(offers, 1);

            Analytics::reset();
            CloudControl::reset();
            PreferencesStore::resetShared();
        }
        const QString out = console.all();
        QVERIFY(out.contains("Analytics event: name = careless"));
        QVERIFY(out.contains("BorviUpload post belaLogs: "));
        QVERIFY(out.contains("BorviUpload post success"));

        QStringList secrets{services.replyKeySecret, services.appToken};
        for (const QByteArray &key : *services.keys.openedKeys) {
            secrets << QString::fromLatin1(key.toHex()) << QString::fromLatin1(key.toHex()).toUpper()
                    << QString::fromLatin1(key.toBase64()) << QString::fromLatin1(key);
        }
        for (const QString &k : cloud.replyKeys) secrets << k;
        QVERIFY(services.keys.openedKeys->size() >= 3); // an upload, the cloud request and the "s" block
        for (const QString &secret : secrets) {
            QVERIFY2(!out.contains(secret), qPrintable(QStringLiteral("the console shows a secret of %1 characters")
                                                           .arg(secret.size())));
        }
        ServiceSettings::reset();
    }
};

QTEST_GUILESS_MAIN(TestServiceSecrets)
#include "test_service_secrets.moc"
