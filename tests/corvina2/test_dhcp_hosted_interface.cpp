// The DHCP server serves the hosted network's own interface, the one
// CORVINA2_HOSTED_INTERFACE names, even when another interface of the PC
// holds the same address and comes first in the system's list (a bridge, a
// VPN, a second adapter on the same subnet): a phone at the hosted
// interface's far end gets its lease. A server for an address that only the
// other interface holds does not open at all.
//
// Needs root (it makes two network namespaces, which it removes again, and
// binds port 67 in one of them); skips otherwise.
#include "corvina2/corvina2.h"
#include "corvina2/dhcp_server.h"
#include "corvina2/hotspot.h"
#include "netns_support.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {
const QString kServerAddress = QStringLiteral("10.79.0.1");
const QString kDecoyOnlyAddress = QStringLiteral("10.81.0.1");
} // namespace

using namespace netns;

class TestDhcpHostedInterface : public QObject {
    Q_OBJECT

    NamespacePair ns;
    QTemporaryDir dir;
    QString decoy, decoyPeer;
    HotspotHandle hotspot = nullptr;

    QString path(const QString &name) const { return dir.filePath(name); }

    // Runs `f` on a thread that has entered the server's namespace.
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

    // The names of the interfaces holding the address, in the system's order.
    QStringList holders(const QString &address) {
        QStringList names;
        inServerNamespace([&] {
            ifaddrs *list = nullptr;
            if (getifaddrs(&list) != 0)
                return;
            for (ifaddrs *i = list; i; i = i->ifa_next) {
                if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
                    reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == inet_addr(qPrintable(address)))
                    names.append(QString::fromLocal8Bit(i->ifa_name));
            }
            freeifaddrs(list);
        });
        return names;
    }

    void removeAll() {
        if (hotspot) {
            HotspotStop(hotspot);
            HotspotDestroy(hotspot);
            hotspot = nullptr;
        }
        ns.remove();
        unsetenv("CORVINA2_HOSTED_INTERFACE");
    }

public:
    ~TestDhcpHostedInterface() override { removeAll(); }

private slots:
    void initTestCase() {
        if (geteuid() != 0)
            QSKIP("needs root: it creates network namespaces and binds port 67");
        if (run("ip", {"netns", "list"}) != 0)
            QSKIP("'ip netns' is not available");
        if (run("busybox", {"udhcpc", "--help"}) < 0)
            QSKIP("busybox is not installed");
        QVERIFY(dir.isValid());
        const qint64 pid = QCoreApplication::applicationPid();
        decoy = QStringLiteral("cXd%1").arg(pid);
        decoyPeer = QStringLiteral("cXe%1").arg(pid);
        QVERIFY(decoyPeer.size() < IFNAMSIZ);
        // Another interface of the PC with the hosted network's address (and
        // one of its own), made before the hosted one so that it is listed first.
        const QString failed = ns.create("X", kServerAddress + "/24", [this](const QString &serverNs) -> QString {
            const QList<QStringList> steps = {
                {"-n", serverNs, "link", "add", decoy, "type", "veth", "peer", "name", decoyPeer},
                {"-n", serverNs, "addr", "add", kServerAddress + "/24", "dev", decoy},
                {"-n", serverNs, "addr", "add", kDecoyOnlyAddress + "/24", "dev", decoy},
                {"-n", serverNs, "link", "set", decoy, "up"},
                {"-n", serverNs, "link", "set", decoyPeer, "up"},
            };
            for (const QStringList &step : steps) {
                if (run("ip", step) != 0)
                    return "ip " + step.join(' ');
            }
            return QString();
        });
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY_WITH_TIMEOUT(ns.serverCarrier(), 5000);
        const QStringList both = holders(kServerAddress);
        QVERIFY2(both == (QStringList{decoy, ns.serverIf}),
                 qPrintable("the other interface must come first: " + both.join(' ')));
        QVERIFY(writeUdhcpcScript(path("udhcpc.sh"), path("leases.log").toUtf8(), false));
        setenv("CORVINA2_HOSTED_INTERFACE", qPrintable(ns.serverIf), 1);
    }

    // Before the hotspot runs, so that port 67 is free on every interface.
    void aServerForAnotherInterfacesAddressDoesNotOpen() {
        bool opened = true;
        QVERIFY(inServerNamespace([&] {
            DHCPServer other(inet_addr(qPrintable(kDecoyOnlyAddress)), inet_addr("255.255.255.0"));
            opened = other.Open();
            other.Close();
        }));
        QVERIFY(!opened);
    }

    void thePhoneOnTheHostedInterfaceGetsItsLease() {
        int started = -1;
        QVERIFY(inServerNamespace([&] {
            hotspot = HotspotCreate();
            HotspotSetSSID(hotspot, u"Pellandor-Test");
            HotspotSetPassphrase(hotspot, u"test-passphrase");
            started = HotspotStart(hotspot);
        }));
        QCOMPARE(started, 1);
        const auto server = static_cast<Hotspot *>(hotspot)->server();
        QVERIFY2(server && server->IsOpen(), "the DHCP server did not open");
        QCOMPARE(server->address(), inet_addr(qPrintable(kServerAddress)));

        QByteArray out;
        const QStringList client = ns.inClient({"busybox", "udhcpc", "-f", "-q", "-n", "-i", ns.clientIf, "-s",
                                                path("udhcpc.sh"), "-t", "5", "-T", "1"});
        const int rc = run("ip", client, &out, 20000);
        QVERIFY2(rc == 0, out.constData());
        const auto bound = events(path("leases.log"), "bound");
        QCOMPARE(bound.size(), 1);
        QCOMPARE(bound.first().value("ip"), QString("10.79.0.2"));
        QCOMPARE(bound.first().value("serverid"), kServerAddress);
    }

    void cleanupTestCase() {
        const QString name = ns.serverNs;
        const bool made = ns.made;
        removeAll();
        if (made) {
            QByteArray out;
            run("ip", {"netns", "list"}, &out);
            QVERIFY(!out.contains(name.toUtf8()));
        }
    }
};

QTEST_GUILESS_MAIN(TestDhcpHostedInterface)
#include "test_dhcp_hosted_interface.moc"
