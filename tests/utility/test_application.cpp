// The PC's identity: device id, version code, country, Wi-Fi, peer record.
#include "app/utility/application.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

const QRegularExpression kVersion4(
    QStringLiteral("^u\\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// A registry that keeps what is written, for runs that follow each other.
struct TinyRegistry {
    QHash<QString, QCborValue> values;

    void attach(FakeHostTransport &host) {
        host.respond(QStringLiteral("regReadKey"), [this](const RecordedCall &call) {
            const QCborArray a = call.arguments();
            return FakeReply::of(values.value(a.at(0).toString() + '|' + a.at(1).toString(), QCborValue(nullptr)));
        });
        host.respond(QStringLiteral("regWriteKey"), [this](const RecordedCall &call) {
            const QCborArray a = call.arguments();
            values.insert(a.at(0).toString() + '|' + a.at(1).toString(), a.at(2));
            return FakeReply::of(true);
        });
    }
};

QByteArray hexBytes(const char *hex) {
    return QByteArray::fromHex(hex);
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void versionCode_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("code");
        QTest::newRow("four parts") << "1.2.3.4" << qint64(1020034);
        QTest::newRow("two parts") << "2.1" << qint64(2010000);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("a part that is no number") << "1.x.3" << qint64(1000030);
        QTest::newRow("a fifth part is ignored") << "1.2.3.4.5" << qint64(1020034);
        QTest::newRow("an empty part") << "3..1.2" << qint64(3000012);
        QTest::newRow("a fourth part runs into the third") << "1.2.3.10" << qint64(1020040);
        QTest::newRow("a second part runs into the first") << "1.100.0.0" << qint64(2000000);
        QTest::newRow("no numbers at all") << "beta" << qint64(0);
    }

    void versionCode() {
        QFETCH(QString, name);
        QFETCH(qint64, code);
        QCOMPARE(Application::versionCode(name), code);
    }

    void verComesFromTheHostsVersion_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<qint64>("code");
        QTest::newRow("a version") << FakeReply::of(QStringLiteral("3.0.12.7")) << qint64(3000127);
        QTest::newRow("no version") << FakeReply::null() << qint64(0);
    }

    void verComesFromTheHostsVersion() {
        QFETCH(FakeReply, reply);
        QFETCH(qint64, code);
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("appVersion"), reply);
        QCOMPARE(test::run(Application::ver()), code);
        QCOMPARE(test::run(Application::ver()), code);
        QCOMPARE(instance.host.count(QStringLiteral("appVersion")), 1);
    }

    void storedIdentifier_data() {
        QTest::addColumn<FakeReply>("stored");
        QTest::addColumn<QString>("kept"); // the id when the stored one is used, else empty

        QTest::newRow("missing") << FakeReply::null() << "";
        QTest::newRow("15 bytes") << FakeReply::of(hexBytes("0123456789abcdef0123456789abcd")) << "";
        QTest::newRow("17 bytes") << FakeReply::of(hexBytes("0123456789ab4def8123456789abcdef01")) << "";
        QTest::newRow("a text") << FakeReply::of(QStringLiteral("u.0b8e4f7a-5a4e-4f5e-9c1d-2f3a4b5c6d7e")) << "";
        QTest::newRow("a number") << FakeReply::of(42) << "";
        QTest::newRow("16 bytes that are no UUID") << FakeReply::of(hexBytes("0123456789ab0def0123456789abcdef"))
                                                   << "";
        QTest::newRow("16 bytes of a bad variant") << FakeReply::of(hexBytes("0123456789ab4def0123456789abcdef"))
                                                   << "";
        QTest::newRow("a version 4 UUID") << FakeReply::of(hexBytes("0b8e4f7a5a4e4f5e9c1d2f3a4b5c6d7e"))
                                          << "u.0b8e4f7a-5a4e-4f5e-9c1d-2f3a4b5c6d7e";
        QTest::newRow("a version 1 UUID") << FakeReply::of(hexBytes("c232ab00949211ecb9090242ac120002"))
                                          << "u.c232ab00-9492-11ec-b909-0242ac120002";
        QTest::newRow("the all-zero UUID") << FakeReply::of(QByteArray(16, '\0'))
                                           << "u.00000000-0000-0000-0000-000000000000";
    }

    void storedIdentifier() {
        QFETCH(FakeReply, stored);
        QFETCH(QString, kept);
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("regReadKey"), stored);
        instance.host.reply(QStringLiteral("regWriteKey"), FakeReply::of(true));

        const QString id = test::run(Application::borviId());
        QCOMPARE(test::run(Application::borviId()), id);
        QCOMPARE(instance.host.count(QStringLiteral("regReadKey")), 1);
        QCOMPARE(instance.host.callsTo(QStringLiteral("regReadKey")).at(0).argument,
                 QCborValue(QCborArray{QStringLiteral("SOFTWARE\\Pellandor Team"), QStringLiteral("identifier"), true}));
        if (!kept.isEmpty()) {
            QCOMPARE(id, kept);
            QCOMPARE(instance.host.count(QStringLiteral("regWriteKey")), 0);
            return;
        }
        // A fresh version 4 UUID, written as its 16 bytes in written order.
        QVERIFY2(kVersion4.match(id).hasMatch(), qPrintable(id));
        QTRY_COMPARE(instance.host.count(QStringLiteral("regWriteKey")), 1);
        const QCborArray written = instance.host.callsTo(QStringLiteral("regWriteKey")).at(0).arguments();
        QCOMPARE(written.at(0).toString(), QStringLiteral("SOFTWARE\\Pellandor Team"));
        QCOMPARE(written.at(1).toString(), QStringLiteral("identifier"));
        QVERIFY(written.at(2).isByteArray());
        QCOMPARE(written.at(2).toByteArray().toHex(), id.mid(2).remove(QLatin1Char('-')).toLatin1());
    }

    void identifierSurvivesTheNextRun() {
        TinyRegistry registry;
        QString first;
        {
            FakeHostInstance instance;
            registry.attach(instance.host);
            first = test::run(Application::borviId());
            QTRY_COMPARE(instance.host.count(QStringLiteral("regWriteKey")), 1);
        }
        FakeHostInstance instance;
        registry.attach(instance.host);
        QCOMPARE(test::run(Application::borviId()), first);
        QCOMPARE(instance.host.count(QStringLiteral("regWriteKey")), 0);
    }

    void readersShareOnePendingIdentifier() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("regReadKey"), FakeReply::of(hexBytes("0b8e4f7a5a4e4f5e9c1d2f3a4b5c6d7e")));
        auto a = Application::borviId();
        auto b = Application::borviId();
        QCOMPARE(test::run(std::move(a)), test::run(std::move(b)));
        QCOMPARE(instance.host.count(QStringLiteral("regReadKey")), 1);
    }

    void failingReadFailsTheIdentifierForGood() {
        FakeHostInstance instance;
        instance.host.replyOnce(QStringLiteral("regReadKey"), FakeReply::error(QStringLiteral("E_ACCESS")));
        instance.host.reply(QStringLiteral("regReadKey"), FakeReply::null());
        QVERIFY_THROWS_EXCEPTION(HostCallError, test::run(Application::borviId()));
        QVERIFY_THROWS_EXCEPTION(HostCallError, test::run(Application::borviId()));
        QCOMPARE(instance.host.count(QStringLiteral("regReadKey")), 1);
        QCOMPARE(instance.host.count(QStringLiteral("regWriteKey")), 0);
    }

    void countryIsLowerCase() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("nation"), FakeReply::of(QStringLiteral("DE")));
        QCOMPARE(test::run(Application::country()), QStringLiteral("de"));
    }

    void firstConnectedSsid_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two networks") << FakeReply::of(QCborArray{QStringLiteral("Home"), QStringLiteral("Work")})
                                      << "Home";
        QTest::newRow("no network") << FakeReply::of(QCborArray()) << "<none>";
        QTest::newRow("no list") << FakeReply::null() << "<none>";
    }

    void firstConnectedSsid() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, expected);
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("connectedWlanNetworkSSID"), reply);
        QCOMPARE(test::run(Application::firstConnectedSSID()).value_or(QStringLiteral("<none>")), expected);
        // Asked anew on each use.
        test::run(Application::firstConnectedSSID());
        QCOMPARE(instance.host.count(QStringLiteral("connectedWlanNetworkSSID")), 2);
    }

    void makeUserDescribesThisPc_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("without a port") << QString();
        QTest::newRow("with the file server's port") << QStringLiteral("49152");
    }

    void makeUserDescribesThisPc() {
        QFETCH(QString, port);
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("regReadKey"), FakeReply::of(hexBytes("0b8e4f7a5a4e4f5e9c1d2f3a4b5c6d7e")));
        instance.host.reply(QStringLiteral("osVersion"), FakeReply::of(QStringLiteral("10.0.19045")));
        instance.host.reply(QStringLiteral("deviceCategory"), FakeReply::of(QStringLiteral("laptop")));
        instance.host.reply(QStringLiteral("screenWidth"), FakeReply::of(2560));
        instance.host.reply(QStringLiteral("screenHeight"), FakeReply::null());
        instance.host.reply(QStringLiteral("appVersion"), FakeReply::of(QStringLiteral("3.1.0.2")));
        instance.host.reply(QStringLiteral("computerName"), FakeReply::of(QStringLiteral("DESKTOP-ABC1234")));
        instance.host.reply(QStringLiteral("releaseChannel"), FakeReply::of(QStringLiteral("beta")));

        const ADUser user = port.isEmpty() ? test::run(Application::makeUser(QStringLiteral("192.168.137.1")))
                                           : test::run(Application::makeUser(QStringLiteral("192.168.137.1"), port));
        QCOMPARE(user.id, QStringLiteral("u.0b8e4f7a-5a4e-4f5e-9c1d-2f3a4b5c6d7e"));
        QCOMPARE(user.ip, QStringLiteral("192.168.137.1"));
        QCOMPARE(user.httpPort, port);
        QCOMPARE(user.deviceModel, QStringLiteral("pc"));
        QCOMPARE(user.osType, QStringLiteral("windows"));
        QCOMPARE(user.osVer, QStringLiteral("10.0.19045"));
        QCOMPARE(user.deviceCategory, QStringLiteral("laptop"));
        QCOMPARE(user.releaseChannel, QStringLiteral("release"));
        QCOMPARE(user.status, QStringLiteral("IDLE"));
        QCOMPARE(user.screenWidth, qint64(2560));
        QCOMPARE(user.screenHeight, qint64(0));
        QCOMPARE(user.appId, QStringLiteral("com.pellandor.app.pc"));
        QCOMPARE(user.appVer, qint64(3010002));
        QCOMPARE(user.userName, QStringLiteral("DESKTOP-ABC1234"));
        QCOMPARE(user.userIcon, qint64(0));
        QVERIFY(user.features.is_object() && user.features.empty());
        QVERIFY(user.extraInfo.is_object() && user.extraInfo.empty());
        QCOMPARE(instance.host.count(QStringLiteral("releaseChannel")), 0);
    }

    void makeUserFailsWithAnyInput() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("regReadKey"), FakeReply::of(hexBytes("0b8e4f7a5a4e4f5e9c1d2f3a4b5c6d7e")));
        instance.host.reply(QStringLiteral("osVersion"), FakeReply::of(QStringLiteral("10.0")));
        instance.host.reply(QStringLiteral("deviceCategory"), FakeReply::error(QStringLiteral("E")));
        QVERIFY_THROWS_EXCEPTION(HostCallError, test::run(Application::makeUser(QStringLiteral("10.0.0.1"))));
    }
};

QTEST_MAIN(TestApplication)
#include "test_application.moc"
