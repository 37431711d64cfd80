// The host's hotspot: "startWifi" drives the real hotspot library, loaded at
// run time by its export names as the host process loads it.
//
// With an interface for the Linux stand-in of the hosted network: as root the
// test moves itself into a network namespace of its own and makes a veth
// pair there (nothing leaves it); otherwise it names an existing interface,
// where the library cannot bind the DHCP port and so starts without serving.
#include "host/process/host_hotspot.h"

#include <QCborArray>
#include <QCborMap>
#include <QMutex>
#include <QNetworkInterface>
#include <QProcess>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr int kAnswerMs = 10000;
const QString kPassphrase = QStringLiteral("w3-never-in-a-log");

// Every message the host's code prints, to prove the pass phrase is never among them.
QMutex g_messagesLock;
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    {
        QMutexLocker lock(&g_messagesLock);
        g_messages.append(message);
    }
    if (g_previousHandler) g_previousHandler(type, context, message);
}

int countMessages(const QString &part) {
    QMutexLocker lock(&g_messagesLock);
    int n = 0;
    for (const QString &m : g_messages) n += m.contains(part) ? 1 : 0;
    return n;
}

int run(const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForStarted(5000)) return -1;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString existingInterfaceWithIPv4() {
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) return i.name();
        }
    }
    return QString();
}

QCborArray texts(const QString &ssid, const QString &passphrase) { return QCborArray{ssid, passphrase}; }

} // namespace

class HostHotspotTest : public QObject {
    Q_OBJECT

    QString _interface; // empty: no interface for the stand-in on this machine
    QString _whyNoInterface;

    static QString library() { return QStringLiteral(CORVINA2_LIBRARY_PATH); }

    // The reply to one "startWifi", or none when it did not come in time.
    static std::optional<HostReply> ask(HostHotspot &hotspot, const QCborValue &argument) {
        auto got = std::make_shared<std::optional<HostReply>>();
        hotspot.startWifi(argument, [got](const HostReply &reply) { *got = reply; });
        if (!QTest::qWaitFor([got] { return got->has_value(); }, kAnswerMs)) return std::nullopt;
        return *got;
    }

    bool withInterface() {
        if (_interface.isEmpty()) return false;
        ::setenv("CORVINA2_HOSTED_INTERFACE", qPrintable(_interface), 1);
        return true;
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(recordMessage);
        ::unsetenv("CORVINA2_HOSTED_INTERFACE");
        if (::geteuid() == 0) {
            // A namespace of this process alone (its later threads and the
            // programs it starts share it): port 67 and the veth pair stay here.
            QCOMPARE(::unshare(CLONE_NEWNET), 0);
            const QList<QStringList> steps = {
                {"link", "set", "lo", "up"},
                {"link", "add", "hhA", "type", "veth", "peer", "name", "hhB"},
                {"addr", "add", "10.79.0.1/24", "dev", "hhA"},
                {"link", "set", "hhA", "up"},
                {"link", "set", "hhB", "up"},
            };
            for (const QStringList &step : steps) QVERIFY2(run(step) == 0, qPrintable("ip " + step.join(' ')));
            QTRY_VERIFY_WITH_TIMEOUT(QNetworkInterface::interfaceFromName(QStringLiteral("hhA"))
                                         .flags()
                                         .testFlag(QNetworkInterface::IsRunning),
                                     5000);
            _interface = QStringLiteral("hhA");
        } else {
            _interface = existingInterfaceWithIPv4();
            _whyNoInterface = QStringLiteral("not root, and no running interface with an IPv4 address to name");
        }
    }

    void cleanup() { ::unsetenv("CORVINA2_HOSTED_INTERFACE"); }

    void wrongArgumentKindsAreAnErrorAtOnce_data() {
        QTest::addColumn<QCborValue>("argument");
        QTest::addColumn<QString>("code");
        QTest::newRow("not a list") << QCborValue(QCborMap{{QStringLiteral("ssid"), QStringLiteral("S")}})
                                    << "channel-error";
        QTest::newRow("empty list") << QCborValue(QCborArray{}) << "invalid-arguments";
        QTest::newRow("name only") << QCborValue(QCborArray{QStringLiteral("S")}) << "invalid-arguments";
        QTest::newRow("name as a number") << QCborValue(QCborArray{7, kPassphrase}) << "invalid-arguments";
        QTest::newRow("pass phrase as bytes") << QCborValue(QCborArray{QStringLiteral("S"), kPassphrase.toUtf8()})
                                              << "invalid-arguments";
        QTest::newRow("null name") << QCborValue(QCborArray{QCborValue(nullptr), kPassphrase}) << "invalid-arguments";
    }
    void wrongArgumentKindsAreAnErrorAtOnce() {
        QFETCH(QCborValue, argument);
        QFETCH(QString, code);
        HostHotspot hotspot(library());
        std::optional<HostReply> got;
        hotspot.startWifi(argument, [&got](const HostReply &reply) { got = reply; });
        QVERIFY2(got, "an argument error is answered at once");
        QCOMPARE(int(got->kind), int(HostReply::Kind::Error));
        QCOMPARE(got->code, code);
        QVERIFY(!got->message.contains(kPassphrase));
    }

    void noHotspotWithoutAnInterfaceOrLibrary_data() {
        QTest::addColumn<QString>("libraryPath");
        QTest::newRow("no interface configured") << library();
        QTest::newRow("no library") << QStringLiteral("/nonexistent/libcorvina2.so");
    }
    void noHotspotWithoutAnInterfaceOrLibrary() {
        QFETCH(QString, libraryPath);
        HostHotspot hotspot(libraryPath);
        const auto reply = ask(hotspot, texts(QStringLiteral("Pellandor-A1"), kPassphrase));
        QVERIFY(reply);
        QCOMPARE(int(reply->kind), int(HostReply::Kind::Success));
        QVERIFY(reply->value.isNull());
        // Asking again (the application's retry) answers the same, and the host lives on.
        const auto again = ask(hotspot, texts(QStringLiteral("Pellandor-A1"), kPassphrase));
        QVERIFY(again && again->value.isNull());
    }

    void theAnswerIsTheHotspotAsReadBackSsidFirst_data() {
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Pellandor-Q7x" << "Pellandor-Q7x";
        // The library keeps 32 bytes of a name; the answer tells what opened.
        QTest::newRow("too long") << QString(40, QLatin1Char('n')) << QString(32, QLatin1Char('n'));
    }
    void theAnswerIsTheHotspotAsReadBackSsidFirst() {
        QFETCH(QString, ssid);
        QFETCH(QString, expected);
        if (!withInterface()) QSKIP(qPrintable(_whyNoInterface));
        HostHotspot hotspot(library());
        const auto reply = ask(hotspot, texts(ssid, kPassphrase));
        QVERIFY(reply);
        QCOMPARE(int(reply->kind), int(HostReply::Kind::Success));
        QVERIFY2(reply->value.isMap(), qPrintable(reply->value.toDiagnosticNotation()));
        const QCborMap map = reply->value.toMap();
        QCOMPARE(map.keys(), (QVector<QCborValue>{QStringLiteral("ssid"), QStringLiteral("passphrase")}));
        QCOMPARE(map.value(QStringLiteral("ssid")).toString(), expected);
        QCOMPARE(map.value(QStringLiteral("passphrase")).toString(), kPassphrase);
    }

    void aSecondStartAnswersTheRunningOneOrRestarts() {
        if (!withInterface()) QSKIP(qPrintable(_whyNoInterface));
        HostHotspot hotspot(library());
        const int opened = countMessages(QStringLiteral("the hotspot is open"));
        const auto first = ask(hotspot, texts(QStringLiteral("Pellandor-R1"), kPassphrase));
        QVERIFY(first && first->value.isMap());
        QCOMPARE(countMessages(QStringLiteral("the hotspot is open")), opened + 1);

        // The same texts: the running hotspot, not started again.
        const auto same = ask(hotspot, texts(QStringLiteral("Pellandor-R1"), kPassphrase));
        QVERIFY(same);
        QCOMPARE(same->value, first->value);
        QCOMPARE(countMessages(QStringLiteral("the hotspot is open")), opened + 1);

        // Other texts: stopped and started with them.
        const QString otherPassphrase = kPassphrase + QStringLiteral("-2");
        const auto other = ask(hotspot, texts(QStringLiteral("Pellandor-R2"), otherPassphrase));
        QVERIFY(other && other->value.isMap());
        QCOMPARE(other->value.toMap().value(QStringLiteral("ssid")).toString(), QStringLiteral("Pellandor-R2"));
        QCOMPARE(other->value.toMap().value(QStringLiteral("passphrase")).toString(), otherPassphrase);
        QCOMPARE(countMessages(QStringLiteral("the hotspot is open")), opened + 2);
    }

    void closingEndsTheHotspotForGood() {
        if (!withInterface()) QSKIP(qPrintable(_whyNoInterface));
        HostHotspot hotspot(library());
        const auto opened = ask(hotspot, texts(QStringLiteral("Pellandor-C1"), kPassphrase));
        QVERIFY(opened && opened->value.isMap());
        const int closedBefore = countMessages(QStringLiteral("the hotspot is closed"));
        hotspot.close();
        QCOMPARE(countMessages(QStringLiteral("the hotspot is closed")), closedBefore + 1);
        hotspot.close();
        QCOMPARE(countMessages(QStringLiteral("the hotspot is closed")), closedBefore + 1);
        const auto after = ask(hotspot, texts(QStringLiteral("Pellandor-C1"), kPassphrase));
        QVERIFY(after && after->value.isNull());
        // A start asked for just before the end: closing waits for it and
        // then closes what it opened; its answer, not yet delivered, is
        // dropped with the object instead of reaching a dead one.
        auto late = std::make_unique<HostHotspot>(library());
        auto got = std::make_shared<std::optional<HostReply>>();
        late->startWifi(texts(QStringLiteral("Pellandor-C2"), kPassphrase), [got](const HostReply &r) { *got = r; });
        late->close();
        QCOMPARE(countMessages(QStringLiteral("the hotspot is closed")), closedBefore + 2);
        late.reset();
        QCoreApplication::processEvents();
        QVERIFY(!got->has_value());
    }

    void cleanupTestCase() {
        qInstallMessageHandler(g_previousHandler);
        QVERIFY2(countMessages(kPassphrase) == 0, "the pass phrase was logged");
    }
};

QTEST_GUILESS_MAIN(HostHotspotTest)
#include "test_host_hotspot.moc"
