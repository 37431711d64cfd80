// The hotspot library's DHCP server against real DHCP clients (busybox
// udhcpc and ISC dhclient), over a veth pair between two network namespaces
// that this test makes and removes. The server end plays the hosted
// network's adapter (CORVINA2_HOSTED_INTERFACE); all traffic stays between
// the two namespaces.
#include "corvina2/corvina2.h"
#include "corvina2/dhcp_server.h"
#include "corvina2/hotspot.h"
#include "netns_support.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
const QString kServerAddress = QStringLiteral("10.77.0.1");
} // namespace

using namespace netns;

class TestDhcpNamespaces : public QObject {
    Q_OBJECT

    NamespacePair ns;
    QTemporaryDir dir;
    HotspotHandle hotspot = nullptr;
    std::weak_ptr<DHCPServer> server;
    std::unique_ptr<QProcess> longClient;  // the udhcpc that stays for the renew

    QString path(const QString &name) const { return dir.filePath(name); }

    // Runs `f` on a thread that has entered the server's namespace, so the
    // library sees that namespace's interfaces and opens its socket there.
    template <typename F>
    bool inServerNamespace(F f) {
        bool entered = false;
        std::thread t([&] {
            const int fd = ::open(qPrintable("/run/netns/" + ns.serverNs), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            entered = setns(fd, CLONE_NEWNET) == 0;
            ::close(fd);
            if (entered)
                f();
        });
        t.join();
        return entered;
    }

    int ip(const QStringList &args, QByteArray *out = nullptr) { return run("ip", args, out); }
    QStringList inClient(const QStringList &command) const { return ns.inClient(command); }

    // IPv4 broadcast datagrams the client namespace has received so far.
    qint64 clientBroadcastsReceived() {
        QByteArray out;
        if (run("ip", inClient({"cat", "/proc/net/netstat"}), &out) != 0)
            return -1;
        QList<QByteArray> header;
        for (const QByteArray &line : out.split('\n')) {
            if (!line.startsWith("IpExt:"))
                continue;
            const QList<QByteArray> words = line.simplified().split(' ');
            if (header.isEmpty()) {
                header = words;
                continue;
            }
            const int at = header.indexOf("InBcastPkts");
            return at > 0 && at < words.size() ? words[at].toLongLong() : -1;
        }
        return -1;
    }

    QStringList udhcpc(const QString &script, const QStringList &extra) const {
        return inClient(QStringList{"busybox", "udhcpc", "-f", "-i", ns.clientIf, "-s", script, "-t", "5", "-T", "1"} +
                        extra);
    }

    void removeAll() {
        if (longClient) {
            longClient->kill();
            longClient->waitForFinished(3000);
            longClient.reset();
        }
        if (hotspot) {
            HotspotStop(hotspot);
            HotspotDestroy(hotspot);
            hotspot = nullptr;
        }
        ns.remove();
        unsetenv("CORVINA2_HOSTED_INTERFACE");
    }

public:
    ~TestDhcpNamespaces() override { removeAll(); }

private slots:
    void initTestCase() {
        if (geteuid() != 0)
            QSKIP("needs root: it creates network namespaces and binds port 67");
        if (ip({"netns", "list"}) != 0)
            QSKIP("'ip netns' is not available");
        if (run("busybox", {"udhcpc", "--help"}) < 0)
            QSKIP("busybox is not installed");
        QVERIFY(dir.isValid());

        const QString failed = ns.create("D", kServerAddress + "/24");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(ns.serverIf.size() < IFNAMSIZ);
        QTRY_VERIFY_WITH_TIMEOUT(ns.serverCarrier(), 5000);

        const QByteArray log = path("leases.log").toUtf8();
        QVERIFY(writeUdhcpcScript(path("udhcpc-configure.sh"), log, true));
        QVERIFY(writeUdhcpcScript(path("udhcpc.sh"), log, false));
        QVERIFY(writeScript(path("dhclient.sh"),
                            "#!/bin/sh\n"
                            "echo \"$reason ip=$new_ip_address subnet=$new_subnet_mask "
                            "serverid=$new_dhcp_server_identifier\" >> " +
                                log + "\nexit 0\n"));

        setenv("CORVINA2_HOSTED_INTERFACE", qPrintable(ns.serverIf), 1);
        int started = -1;
        QVERIFY(inServerNamespace([&] {
            hotspot = HotspotCreate();
            HotspotSetSSID(hotspot, u"Pellandor-Test");
            HotspotSetPassphrase(hotspot, u"test-passphrase");
            started = HotspotStart(hotspot);
        }));
        QCOMPARE(started, 1);
        const auto s = static_cast<Hotspot *>(hotspot)->server();
        QVERIFY2(s, "no DHCP server was made for the hosted interface");
        QVERIFY2(s->IsOpen(), "the DHCP server did not open (is port 67 taken in the namespace?)");
        QCOMPARE(s->address(), inet_addr(qPrintable(kServerAddress)));
        server = s;
    }

    void firstClientGetsFirstAddress() {
        longClient = std::make_unique<QProcess>();
        longClient->setProcessChannelMode(QProcess::MergedChannels);
        const QStringList command = udhcpc(path("udhcpc-configure.sh"), {});
        longClient->start("ip", command);
        QVERIFY(longClient->waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!events(path("leases.log"), "bound").isEmpty(), 15000);
        const auto bound = events(path("leases.log"), "bound").first();
        QCOMPARE(bound.value("ip"), QString("10.77.0.2"));
        QCOMPARE(bound.value("subnet"), QString("255.255.255.0"));
        QCOMPARE(bound.value("router"), kServerAddress);
        QCOMPARE(bound.value("serverid"), kServerAddress);
        QCOMPARE(bound.value("lease"), QString("3600"));
    }

    void renewGetsUnicastAck() {
        QVERIFY(longClient && longClient->state() == QProcess::Running);
        const qint64 before = clientBroadcastsReceived();
        QVERIFY(before >= 0);
        ::kill(pid_t(longClient->processId()), SIGUSR1);  // udhcpc: renew now
        QTRY_VERIFY_WITH_TIMEOUT(!events(path("leases.log"), "renew").isEmpty(), 10000);
        QCOMPARE(events(path("leases.log"), "renew").first().value("ip"), QString("10.77.0.2"));
        // The ACK reached the configured client as a unicast datagram.
        QCOMPARE(clientBroadcastsReceived(), before);
        longClient->terminate();
        QVERIFY(longClient->waitForFinished(5000));
        longClient.reset();
    }

    void secondClientGetsNextAddress() {
        QByteArray out;
        const int rc = run("ip", udhcpc(path("udhcpc.sh"), {"-q", "-n", "-x", "0x3d:01deadbeef0001"}), &out, 20000);
        QVERIFY2(rc == 0, out.constData());
        const auto bound = events(path("leases.log"), "bound");
        QCOMPARE(bound.size(), 2);
        QCOMPARE(bound.last().value("ip"), QString("10.77.0.3"));
    }

    void clientWithServersHostNameGetsNothing() {
        const QString own = QString::fromStdString(static_cast<Hotspot *>(hotspot)->server()->hostName());
        if (own.isEmpty())
            QSKIP("this machine has no host name");
        QByteArray out;
        const int rc = run("ip",
                           udhcpc(path("udhcpc.sh"), {"-q", "-n", "-t", "2", "-x", "hostname:" + own.toUpper(), "-x",
                                                      "0x3d:01deadbeef0002"}),
                           &out, 20000);
        QVERIFY2(rc == 1, out.constData());  // udhcpc -n: no lease obtained
        QCOMPARE(events(path("leases.log"), "bound").size(), 2);
    }

    void dhclientWithoutClientIdGetsLease() {
        if (run("sh", {"-c", "command -v dhclient"}) != 0)
            QSKIP("isc-dhcp-client is not installed");
        QVERIFY(writeScript(path("dhclient.conf"), ""));  // no host name, no client id
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start("ip", inClient({"dhclient", "-d", "-1", "-4", "-sf", path("dhclient.sh"), "-cf",
                                     path("dhclient.conf"), "-lf", path("dhclient.leases"), "-pf",
                                     path("dhclient.pid"), ns.clientIf}));
        QVERIFY(client.waitForStarted(5000));
        auto leased = [this] { return !events(path("leases.log"), "BOUND").isEmpty(); };
        const bool gotLease = QTest::qWaitFor(leased, 20000);
        client.terminate();
        if (!client.waitForFinished(5000)) {
            client.kill();
            client.waitForFinished(2000);
        }
        QVERIFY2(gotLease, client.readAll().constData());
        const auto bound = events(path("leases.log"), "BOUND").first();
        QCOMPARE(bound.value("ip"), QString("10.77.0.4"));
        QCOMPARE(bound.value("serverid"), kServerAddress);
    }

    // A start while the previous server still serves: the old one is closed
    // so the new one can bind; the new one starts with an empty lease table,
    // and only the last offered address carries over.
    void restartReplacesRunningServer() {
        const std::weak_ptr<DHCPServer> old = server;
        int started = -1;
        QVERIFY(inServerNamespace([&] { started = HotspotStart(hotspot); }));
        QCOMPARE(started, 1);
        const auto current = static_cast<Hotspot *>(hotspot)->server();
        QVERIFY(current && current->IsOpen());
        QTRY_VERIFY_WITH_TIMEOUT(old.expired(), 5000);
        server = current;

        QByteArray out;
        const int rc = run("ip", udhcpc(path("udhcpc.sh"), {"-q", "-n", "-x", "0x3d:01deadbeef0001"}), &out, 20000);
        QVERIFY2(rc == 0, out.constData());
        QCOMPARE(events(path("leases.log"), "bound").last().value("ip"), QString("10.77.0.5"));
    }

    void stopReleasesServerAndPort() {
        QVERIFY(!server.expired());
        QCOMPARE(HotspotStop(hotspot), 1);
        // The serving thread leaves its loop and drops its reference; only the
        // hotspot object holds the server now.
        QTRY_VERIFY_WITH_TIMEOUT(server.use_count() == 1, 5000);
        QVERIFY(!server.lock()->IsOpen());
        bool portFree = false;
        QVERIFY(inServerNamespace([&] {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(67);
            portFree = bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) == 0;
            ::close(fd);
        }));
        QVERIFY(portFree);
        HotspotDestroy(hotspot);
        hotspot = nullptr;
        QVERIFY(server.expired());
    }

    void cleanupTestCase() {
        const QString name = ns.serverNs;
        const bool made = ns.made;
        removeAll();
        if (made) {
            QByteArray out;
            ip({"netns", "list"}, &out);
            QVERIFY(!out.contains(name.toUtf8()));
        }
    }
};

QTEST_GUILESS_MAIN(TestDhcpNamespaces)
#include "test_dhcp_namespaces.moc"
