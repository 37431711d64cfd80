// The hotspot's name and pass phrase.
#include "app/utility/install_settings.h"
#include "app/utility/method_channel.h"
#include "app/utility/ssid_algorithm.h"
#include "app/utility/ssid_generator.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Hands out the scripted draws in order and remembers the bounds asked for.
struct ScriptedRandom {
    std::shared_ptr<QList<int>> draws = std::make_shared<QList<int>>();
    std::shared_ptr<QList<int>> bounds = std::make_shared<QList<int>>();

    SsidHelper::RandomSource source() const {
        return [draws = draws, bounds = bounds](int bound) {
            bounds->append(bound);
            return draws->isEmpty() ? 0 : draws->takeFirst();
        };
    }
};

} // namespace

class TestSsid : public QObject {
    Q_OBJECT
private slots:
    void randomPartForFixedDraws_data() {
        QTest::addColumn<int>("intDraw");    // the draw below 65534 (r is one more)
        QTest::addColumn<int>("stringDraw"); // the draw below 60 (the index is one more)
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("console");
        // r = 1: n = 0x1A001 = 106497 = 27·3844 + 43·62 + 43
        QTest::newRow("smallest r") << 0 << 0 << "rHH1"
                                    << "SsidHelper encode->randomIndex1=27, randomIndex2=43, randomIndex3=43, randomEncode=106497";
        // r = 65534 = 0xFFFE: n = 0x1A1FE = 107006 = 27·3844 + 51·62 + 56
        QTest::newRow("largest r") << 65533 << 59 << "rPUY"
                                   << "SsidHelper encode->randomIndex1=27, randomIndex2=51, randomIndex3=56, randomEncode=107006";
        // r = 512: its low nine bits are 0, n = 106496
        QTest::newRow("r with no low bits") << 511 << 30 << "rHGv"
                                            << "SsidHelper encode->randomIndex1=27, randomIndex2=43, randomIndex3=42, randomEncode=106496";
    }

    void randomPartForFixedDraws() {
        QFETCH(int, intDraw);
        QFETCH(int, stringDraw);
        QFETCH(QString, expected);
        QFETCH(QString, console);
        ScriptedRandom random;
        *random.draws = {intDraw, stringDraw};
        const SsidHelper helper(random.source());
        ConsoleCapture capture;
        QCOMPARE(helper.generateRandom(), expected);
        QCOMPARE(capture.all(), console);
        QCOMPARE(*random.bounds, (QList<int>{65534, 60}));
    }

    void randomStringAndIntStayInTheirRanges() {
        ScriptedRandom random;
        *random.draws = {0, 59, 7, 0, 65533};
        const SsidHelper helper(random.source());
        QCOMPARE(helper.randomString(3), QStringLiteral("1Y8"));
        QCOMPARE(helper.randomInt(65535), 1);
        QCOMPARE(helper.randomInt(65535), 65534);
    }

    void wholeName_data() {
        QTest::addColumn<QString>("computerName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("15 ASCII characters") << "DESKTOP-ABC1234" << "ErHH1-REVTS1RPUC1BQkMxMjM0";
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("B\u00fcro-PC") << "ErHH1-QsO8cm8tUEM=";
        QTest::newRow("no computer name") << "" << "ErHH1-";
    }

    void wholeName() {
        QFETCH(QString, computerName);
        QFETCH(QString, expected);
        ScriptedRandom random;
        *random.draws = {0, 0};
        QCOMPARE(SsidHelper(random.source()).generateSsid(computerName), expected);
    }

    void namesFromTheRealSourceHaveTheShape() {
        const QRegularExpression shape(QStringLiteral("^Er[H-P][0-9a-zA-Z][1-9a-zA-Y]-REVTS1RPUC1BQkMxMjM0$"));
        const SsidHelper helper;
        for (int i = 0; i < 300; ++i) {
            const QString name = helper.generateSsid(QStringLiteral("DESKTOP-ABC1234"));
            QVERIFY2(shape.match(name).hasMatch(), qPrintable(name));
            QCOMPARE(name.size(), 26);
        }
    }

    // --- the generator -------------------------------------------------------------

    void storedNameIsKept_data() {
        QTest::addColumn<FakeReply>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("any non-empty text") << FakeReply::of(QStringLiteral("my own hotspot")) << true;
        QTest::newRow("missing") << FakeReply::null() << false;
        QTest::newRow("empty") << FakeReply::of(QString()) << false;
        QTest::newRow("a number") << FakeReply::of(7) << false;
        QTest::newRow("bytes") << FakeReply::of(QByteArray("E1234-QQ==")) << false;
    }

    void storedNameIsKept() {
        QFETCH(FakeReply, stored);
        QFETCH(bool, kept);
        FakeHostInstance instance;
        QCborValue registry = stored.value;
        instance.host.respond(QStringLiteral("regReadKey"), [&registry](const RecordedCall &) {
            return FakeReply::of(registry);
        });
        instance.host.respond(QStringLiteral("regWriteKey"), [&registry](const RecordedCall &call) {
            registry = call.arguments().at(2);
            return FakeReply::of(true);
        });
        instance.host.reply(QStringLiteral("computerName"), FakeReply::of(QStringLiteral("DESKTOP-ABC1234")));

        ScriptedRandom random;
        *random.draws = {0, 0};
        AlgorithmSsidGenerator generator{SsidHelper(random.source())};
        const QString name = test::run(generator.generateSsid());
        QCOMPARE(instance.host.callsTo(QStringLiteral("regReadKey")).at(0).argument,
                 QCborValue(QCborArray{QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor"),
                                       QStringLiteral("SSID_NAME_REGISTRY_KEY"), true}));
        if (kept) {
            QCOMPARE(name, stored.value.toString());
            QCOMPARE(instance.host.count(QStringLiteral("regWriteKey")), 0);
            QCOMPARE(instance.host.count(QStringLiteral("computerName")), 0);
            QVERIFY(!generator.generated().has_value());
            return;
        }
        QCOMPARE(name, QStringLiteral("ErHH1-REVTS1RPUC1BQkMxMjM0"));
        QCOMPARE(generator.generated(), std::optional<QString>(name));
        QTRY_COMPARE(instance.host.count(QStringLiteral("regWriteKey")), 1);
        QCOMPARE(registry, QCborValue(name));
        // The next generator, like the next start, reuses the written name.
        AlgorithmSsidGenerator next;
        QCOMPARE(test::run(next.generateSsid()), name);
        QCOMPARE(instance.host.count(QStringLiteral("regWriteKey")), 1);
    }

    void failingInputsFailTheName_data() {
        QTest::addColumn<QString>("failing");
        QTest::newRow("the registry read") << "regReadKey";
        QTest::newRow("the computer name") << "computerName";
    }

    void failingInputsFailTheName() {
        QFETCH(QString, failing);
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("regReadKey"), FakeReply::null());
        instance.host.reply(QStringLiteral("computerName"), FakeReply::of(QStringLiteral("PC")));
        instance.host.reply(failing, FakeReply::error(QStringLiteral("E")));
        AlgorithmSsidGenerator generator;
        QVERIFY_THROWS_EXCEPTION(HostCallError, test::run(generator.generateSsid()));
        QCOMPARE(instance.host.count(QStringLiteral("regWriteKey")), 0);
    }

    // --- the pass phrase ------------------------------------------------------------

    void passphraseFromTheInstallationSettings_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("expected");
        QTest::newRow("eight digits") << QByteArray(R"({"hotspot_passphrase": "90817263"})") << "90817263";
        QTest::newRow("no file") << QByteArray() << "";
        QTest::newRow("not JSON") << QByteArray("hotspot_passphrase=90817263") << "";
        QTest::newRow("a JSON list") << QByteArray(R"(["90817263"])") << "";
        QTest::newRow("no such key") << QByteArray(R"({"passphrase": "90817263"})") << "";
        QTest::newRow("a number") << QByteArray(R"({"hotspot_passphrase": 90817263})") << "";
        QTest::newRow("seven digits") << QByteArray(R"({"hotspot_passphrase": "9081726"})") << "";
        QTest::newRow("nine digits") << QByteArray(R"({"hotspot_passphrase": "908172635"})") << "";
        QTest::newRow("a letter") << QByteArray(R"({"hotspot_passphrase": "9081726a"})") << "";
        QTest::newRow("other digits") << QByteArray("{\"hotspot_passphrase\": \"9081726\xd9\xa3\"}") << "";
    }

    void passphraseFromTheInstallationSettings() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir appData;
        QVERIFY(appData.isValid());
        const QString folder = appData.path() + QStringLiteral("/Pellandor Team/Pellandor");
        QVERIFY(QDir().mkpath(folder));
        if (!content.isEmpty()) {
            QFile file(folder + QStringLiteral("/install.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("specialFolderPath"), FakeReply::of(appData.path()));

        ConsoleCapture console;
        AlgorithmSsidGenerator generator;
        QCOMPARE(test::run(generator.generatePassword()), expected);
        QCOMPARE(instance.host.callsTo(QStringLiteral("specialFolderPath")).at(0).argument, QCborValue(QCborArray{28}));
        if (expected.isEmpty()) {
            QVERIFY(console.all().contains(QStringLiteral("no usable hotspot pass phrase")));
        }
        // Whatever the file holds, none of it reaches the console.
        QVERIFY(!console.all().contains(QStringLiteral("9081726")));
        QCOMPARE(instance.host.count(QStringLiteral("regReadKey")), 0);
    }

    void passphraseWithoutADataFolderIsEmpty() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("specialFolderPath"), FakeReply::null());
        AlgorithmSsidGenerator generator;
        QCOMPARE(test::run(generator.generatePassword()), QString());
    }
};

QTEST_MAIN(TestSsid)
#include "test_ssid.moc"
