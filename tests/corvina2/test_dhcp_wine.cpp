// The Windows build's DHCP server (its Winsock socket layer and serving
// loop, cross-compiled) under wine, against busybox udhcpc, in two network
// namespaces made by this test. wine runs with a prefix of its own, started
// inside the server's namespace, so its sockets live there too.
#include "netns_support.h"

#include <QtTest>

#include <unistd.h>

using namespace netns;

namespace {
const QString kServerAddress = QStringLiteral("10.78.0.1");
}

class TestDhcpWine : public QObject {
    Q_OBJECT

    NamespacePair ns;
    QTemporaryDir dir;
    QString wine, probe, prefix;
    std::unique_ptr<QProcess> server;
    QByteArray serverOutput;

    QString path(const QString &name) const { return dir.filePath(name); }

    QProcessEnvironment wineEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WINEPREFIX", prefix);
        env.insert("WINEDEBUG", "-all");
        env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
        env.remove("DISPLAY");
        return env;
    }

    // Runs a wine command inside the server's namespace to its end.
    int runWine(const QStringList &args, int timeoutMs) {
        QProcess p;
        p.setProcessEnvironment(wineEnvironment());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("ip", ns.inServer(QStringList{wine} + args));
        if (!p.waitForStarted(5000))
            return -1;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(2000);
            return -1;
        }
        return p.exitCode();
    }

    QByteArray readServer() {
        if (server)
            serverOutput += server->readAll();
        return serverOutput;
    }

    QStringList udhcpc(const QStringList &extra) const {
        return ns.inClient(QStringList{"busybox", "udhcpc", "-f", "-q", "-n", "-i", ns.clientIf, "-s",
                                       path("udhcpc.sh"), "-t", "5", "-T", "1"} +
                           extra);
    }

    void removeAll() {
        if (server) {
            server->kill();
            server->waitForFinished(3000);
            server.reset();
        }
        if (ns.made && !wine.isEmpty()) {
            // End this prefix's wineserver, which would keep the namespace alive.
            const QString wineserver = QFileInfo(wine).dir().filePath("wineserver");
            QProcess kill;
            kill.setProcessEnvironment(wineEnvironment());
            kill.start(wineserver, {"-k"});
            kill.waitForFinished(5000);
        }
        ns.remove();
    }

public:
    ~TestDhcpWine() override { removeAll(); }

private slots:
    void initTestCase() {
        wine = qEnvironmentVariable("CORVINA2_WINE");
        probe = qEnvironmentVariable("CORVINA2_WINE_PROBE");
        prefix = qEnvironmentVariable("CORVINA2_WINE_PREFIX");
        if (wine.isEmpty() || !QFileInfo::exists(probe) || prefix.isEmpty())
            QSKIP("wine or the Windows build of the probe is not available");
        if (geteuid() != 0)
            QSKIP("needs root: it creates network namespaces and binds port 67");
        if (run("ip", {"netns", "list"}) != 0)
            QSKIP("'ip netns' is not available");
        if (run("busybox", {"udhcpc", "--help"}) < 0)
            QSKIP("busybox is not installed");
        QVERIFY(dir.isValid());

        const QString failed = ns.create("W", kServerAddress + "/24");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY_WITH_TIMEOUT(ns.serverCarrier(), 5000);
        QVERIFY(writeUdhcpcScript(path("udhcpc.sh"), path("leases.log"), false));

        // Creates the prefix on the first run (some seconds), then is quick.
        QCOMPARE(runWine({"wineboot", "-i"}, 120000), 0);

        server = std::make_unique<QProcess>();
        server->setProcessEnvironment(wineEnvironment());
        server->setProcessChannelMode(QProcess::MergedChannels);
        // wine sees the Linux root as drive Z:.
        const QString stopFile = "Z:" + QDir::toNativeSeparators(path("stop")).replace('/', '\\');
        server->start("ip", ns.inServer({wine, probe, kServerAddress, "255.255.255.0", stopFile, "50"}));
        QVERIFY(server->waitForStarted(5000));
        QTRY_VERIFY2_WITH_TIMEOUT(readServer().contains("serving") || readServer().contains("failed"),
                                  readServer().constData(), 30000);
        QVERIFY2(readServer().contains("serving"), readServer().constData());
    }

    void clientsGetAddresses() {
        QByteArray out;
        QVERIFY2(run("ip", udhcpc({}), &out, 20000) == 0, out.constData());
        QVERIFY2(run("ip", udhcpc({"-x", "0x3d:01deadbeef0001"}), &out, 20000) == 0, out.constData());
        const auto bound = events(path("leases.log"), "bound");
        QCOMPARE(bound.size(), 2);
        QCOMPARE(bound[0].value("ip"), QString("10.78.0.2"));
        QCOMPARE(bound[1].value("ip"), QString("10.78.0.3"));
        for (const auto &lease : bound) {
            QCOMPARE(lease.value("serverid"), kServerAddress);
            QCOMPARE(lease.value("router"), kServerAddress);
            QCOMPARE(lease.value("subnet"), QString("255.255.255.0"));
            QCOMPARE(lease.value("lease"), QString("3600"));
        }
    }

    // Closing the server from another thread ends its serving thread at once.
    void closeEndsServingThreadPromptly() {
        QFile stop(path("stop"));
        QVERIFY(stop.open(QIODevice::WriteOnly));  // the probe closes its server when this appears
        stop.close();
        QVERIFY(server->waitForFinished(15000));
        QCOMPARE(server->exitCode(), 0);
        const QByteArray out = readServer();
        const int at = out.indexOf("stopped ");
        QVERIFY2(at >= 0, out.constData());
        const int ms = out.mid(at + 8).trimmed().toInt();
        QVERIFY2(ms < 1000, out.constData());
        server.reset();
    }

    void cleanupTestCase() { removeAll(); }
};

QTEST_GUILESS_MAIN(TestDhcpWine)
#include "test_dhcp_wine.moc"
