// Typed registry reads with defaults, writes without waiting, and the
// receive folder that the settings choose.
#include "app/pc/pc_utility.h"
#include "app/pc/windows_registry_utility.h"
#include "app/utility/method_channel.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QtTest>

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor");

QCoro::Task<QCborValue> readAs(QString kind, QString name, QCborValue fallback) {
    if (kind == "integer") {
        const qint64 v = co_await WindowsRegistryUtility::get<qint64>(name, fallback.toInteger());
        co_return QCborValue(v);
    }
    if (kind == "integer or none") {
        const std::optional<qint64> v = co_await WindowsRegistryUtility::get<std::optional<qint64>>(name, std::nullopt);
        co_return v ? QCborValue(*v) : QCborValue(QCborValue::Undefined);
    }
    if (kind == "text") {
        const QString v = co_await WindowsRegistryUtility::get<QString>(name, fallback.toString());
        co_return QCborValue(v);
    }
    const QByteArray v = co_await WindowsRegistryUtility::get<QByteArray>(name, fallback.toByteArray());
    co_return QCborValue(v);
}

} // namespace

class TestWindowsRegistryUtility : public QObject {
    Q_OBJECT
private slots:
    void typedRead_data() {
        QTest::addColumn<FakeReply>("stored");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QCborValue>("fallback");
        QTest::addColumn<QCborValue>("expected");
        const QCborValue none(QCborValue::Undefined);
        QTest::newRow("count missing") << FakeReply::null() << "integer" << QCborValue(0) << QCborValue(0);
        QTest::newRow("count stored") << FakeReply::of(41) << "integer" << QCborValue(0) << QCborValue(41);
        QTest::newRow("count as a text of digits") << FakeReply::of("41") << "integer" << QCborValue(0) << QCborValue(0);
        QTest::newRow("count as bytes") << FakeReply::of(QByteArray("\x29")) << "integer" << QCborValue(0)
                                        << QCborValue(0);
        QTest::newRow("first time missing") << FakeReply::null() << "integer or none" << none << none;
        QTest::newRow("first time stored") << FakeReply::of(Q_INT64_C(1700000000000)) << "integer or none" << none
                                           << QCborValue(Q_INT64_C(1700000000000));
        QTest::newRow("first time as a text") << FakeReply::of("1700000000000") << "integer or none" << none << none;
        QTest::newRow("text stored") << FakeReply::of("C:\\x") << "text" << QCborValue("") << QCborValue("C:\\x");
        QTest::newRow("text as a number") << FakeReply::of(5) << "text" << QCborValue("dflt") << QCborValue("dflt");
        QTest::newRow("bytes stored") << FakeReply::of(QByteArray("ab")) << "bytes" << QCborValue(QByteArray())
                                      << QCborValue(QByteArray("ab"));
        QTest::newRow("bytes as a text") << FakeReply::of("ab") << "bytes" << QCborValue(QByteArray("z"))
                                         << QCborValue(QByteArray("z"));
    }

    void typedRead() {
        QFETCH(FakeReply, stored);
        QFETCH(QString, kind);
        QFETCH(QCborValue, fallback);
        QFETCH(QCborValue, expected);
        FakeHostInstance instance;
        instance.host.reply("regReadKey", stored);
        QCOMPARE(test::run(readAs(kind, "launch.count", fallback)), expected);
        QCOMPARE(instance.host.calls().at(0).argument, QCborValue(QCborArray{kKey, "launch.count", true}));
    }

    void rawReadGivesTheValueAsStored() {
        FakeHostInstance instance;
        instance.host.reply("regReadKey", FakeReply::of("9999999"));
        QCOMPARE(test::run(WindowsRegistryUtility::getFromRegistry("update.custom.zip.version")), QCborValue("9999999"));
    }

    void failingReadFails() {
        FakeHostInstance instance;
        instance.host.reply("regReadKey", FakeReply::error("E_ACCESS"));
        QVERIFY_THROWS_EXCEPTION(HostCallError, test::run(WindowsRegistryUtility::get<qint64>("launch.count", 0)));
    }

    void write_data() {
        QTest::addColumn<QCborValue>("value");
        QTest::addColumn<QCborValue>("written"); // undefined: nothing is written
        QTest::newRow("true") << QCborValue(true) << QCborValue(1);
        QTest::newRow("false") << QCborValue(false) << QCborValue(0);
        QTest::newRow("none") << QCborValue(nullptr) << QCborValue(QCborValue::Undefined);
        QTest::newRow("a text") << QCborValue("D:\\Recv") << QCborValue("D:\\Recv");
        QTest::newRow("an integer") << QCborValue(Q_INT64_C(1700000000000)) << QCborValue(Q_INT64_C(1700000000000));
        QTest::newRow("bytes") << QCborValue(QByteArray("\x00\x01", 2)) << QCborValue(QByteArray("\x00\x01", 2));
    }

    void write() {
        QFETCH(QCborValue, value);
        QFETCH(QCborValue, written);
        FakeHostInstance instance;
        instance.host.reply("regWriteKey", FakeReply::held()); // the host never answers
        auto task = WindowsRegistryUtility::saveIntoRegistry("setting.forbid.input", value);
        QVERIFY(task.isReady()); // completes at once, before the value is stored
        if (written.isUndefined()) {
            QCOMPARE(instance.host.calls().size(), 0);
            return;
        }
        QCOMPARE(instance.host.calls().size(), 1);
        QCOMPARE(instance.host.calls().at(0).argument, QCborValue(QCborArray{kKey, "setting.forbid.input", written, true}));
    }

    void refusedWriteIsNotReported() {
        FakeHostInstance instance;
        instance.host.reply("regWriteKey", FakeReply::error("E_ACCESS"));
        ConsoleCapture console;
        test::run(WindowsRegistryUtility::saveIntoRegistry("launch.count", 2));
        QCOMPARE(instance.host.count("regWriteKey"), 1);
        // The refusal only reaches the console.
        QTRY_VERIFY(console.all().contains("saveIntoRegistry launch.count failed"));
    }

    // --- the receive folder -------------------------------------------------------

    void receiveFolder_data() {
        QTest::addColumn<FakeReply>("stored");
        QTest::addColumn<FakeReply>("documents");
        QTest::addColumn<QString>("expected");
        const FakeReply docs = FakeReply::of("C:\\Users\\u\\Documents");
        QTest::newRow("a chosen folder, existing or not") << FakeReply::of("X:\\nowhere") << docs << "X:\\nowhere";
        QTest::newRow("nothing chosen") << FakeReply::null() << docs << "C:\\Users\\u\\Documents\\Pellandor";
        QTest::newRow("an empty text") << FakeReply::of("") << docs << "C:\\Users\\u\\Documents\\Pellandor";
        QTest::newRow("a number") << FakeReply::of(5) << docs << "C:\\Users\\u\\Documents\\Pellandor";
        QTest::newRow("no documents folder") << FakeReply::null() << FakeReply::null() << "\\Pellandor";
    }

    void receiveFolder() {
        QFETCH(FakeReply, stored);
        QFETCH(FakeReply, documents);
        QFETCH(QString, expected);
        FakeHostInstance instance;
        instance.host.reply("regReadKey", stored);
        instance.host.reply("specialFolderPath", documents);
        QCOMPARE(test::run(PcUtility::localSelectPath()), expected);
        QCOMPARE(instance.host.callsTo("regReadKey").at(0).argument,
                 QCborValue(QCborArray{kKey, "setting.select.path", true}));
        if (instance.host.count("specialFolderPath")) {
            QCOMPARE(instance.host.callsTo("specialFolderPath").at(0).argument, QCborValue(QCborArray{5}));
        }
    }

    void receiveFolderFailsWithTheRegistry() {
        FakeHostInstance instance;
        instance.host.reply("regReadKey", FakeReply::error("E"));
        instance.host.reply("specialFolderPath", FakeReply::of("C:\\D"));
        QVERIFY_THROWS_EXCEPTION(HostCallError, test::run(PcUtility::localSelectPath()));
    }
};

QTEST_MAIN(TestWindowsRegistryUtility)
#include "test_windows_registry_utility.moc"
