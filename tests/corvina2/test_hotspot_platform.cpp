// What lies under the hotspot object: the choice of the hosted network's
// adapter, prefix masks, ANSI (here UTF-8) text and the DHCP server's socket,
// above all that closing it wakes a thread waiting on it at once.
#include "corvina2/adapter_selection.h"
#include "corvina2/connection_settings.h"
#include "corvina2/hotspot.h"
#include "corvina2/platform/platform.h"

#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(std::vector<AdapterRecord>)

namespace {
uint32_t addr(const char *dotted) { return inet_addr(dotted); }

AdapterRecord adapter(const char16_t *description, std::vector<AdapterAddress> unicast, bool up = true,
                      bool loopback = false) {
    AdapterRecord r;
    r.up = up;
    r.loopback = loopback;
    r.description = description;
    r.unicast = std::move(unicast);
    return r;
}
AdapterAddress v4(const char *dotted, uint8_t prefix, bool preferred = true) {
    return AdapterAddress{true, preferred, addr(dotted), prefix};
}

// A UDP port on 127.0.0.1 that nothing holds right now.
uint16_t freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

bool portIsFree(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

void sendTo(uint16_t port, const QByteArray &payload) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    close(fd);
}
// Whether a thread of this process is blocked in the recvfrom system call.
bool inRecvfrom(pid_t tid) {
    QFile f(QString("/proc/self/task/%1/syscall").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll().split(' ').value(0).trimmed() == QByteArray::number(SYS_recvfrom);
}
} // namespace

class TestHotspotPlatform : public QObject {
    Q_OBJECT

    bool openLoopback(platform::ServerSocket &s, uint16_t port) {
        return s.Create() && s.Bind(addr("127.0.0.1"), port) && s.AllowBroadcast();
    }

private slots:
    void adapterChoice_data() {
        QTest::addColumn<std::vector<AdapterRecord>>("adapters");
        QTest::addColumn<QString>("found");  // "" = none
        QTest::addColumn<int>("prefix");
        const char16_t *hosted = u"Microsoft Hosted Network Virtual Adapter";
        QTest::newRow("match") << std::vector{adapter(u"Ethernet", {v4("10.0.0.5", 8)}),
                                              adapter(hosted, {v4("192.168.137.1", 24)})}
                               << "192.168.137.1" << 24;
        QTest::newRow("address not yet preferred")
            << std::vector{adapter(hosted, {v4("192.168.137.1", 24, false)})} << "" << 0;
        QTest::newRow("first preferred IPv4 of the adapter")
            << std::vector{adapter(hosted, {AdapterAddress{false, true, 0, 64}, v4("192.168.137.9", 24, false),
                                            v4("192.168.137.1", 24), v4("192.168.137.2", 24)})}
            << "192.168.137.1" << 24;
        QTest::newRow("same description twice: first with an address wins")
            << std::vector{adapter(hosted, {v4("192.168.137.1", 24, false)}), adapter(hosted, {v4("10.9.0.1", 16)}),
                           adapter(hosted, {v4("10.8.0.1", 16)})}
            << "10.9.0.1" << 16;
        QTest::newRow("description differs in case only")
            << std::vector{adapter(u"microsoft hosted network virtual adapter", {v4("192.168.137.1", 24)})} << "" << 0;
        QTest::newRow("down") << std::vector{adapter(hosted, {v4("192.168.137.1", 24)}, false)} << "" << 0;
        QTest::newRow("loopback") << std::vector{adapter(hosted, {v4("127.0.0.1", 8)}, true, true)} << "" << 0;
    }
    void adapterChoice() {
        QFETCH(std::vector<AdapterRecord>, adapters);
        QFETCH(QString, found);
        QFETCH(int, prefix);
        const auto choice = SelectAdapterIPv4(adapters, u"Microsoft Hosted Network Virtual Adapter");
        QCOMPARE(bool(choice), !found.isEmpty());
        if (choice) {
            QCOMPARE(choice->address, addr(qPrintable(found)));
            QCOMPARE(int(choice->prefixLength), prefix);
        }
    }

    void prefixMask_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("mask");
        QTest::newRow("24") << 24 << "255.255.255.0";
        QTest::newRow("0") << 0 << "0.0.0.0";
        QTest::newRow("20") << 20 << "255.255.240.0";
        QTest::newRow("32") << 32 << "255.255.255.255";
        QTest::newRow("33 invalid") << 33 << "";
    }
    void prefixMask() {
        QFETCH(int, length);
        QFETCH(QString, mask);
        uint32_t m = 0;
        QCOMPARE(platform::Ipv4MaskFromLength(uint8_t(length), &m), !mask.isEmpty());
        if (!mask.isEmpty())
            QCOMPARE(m, addr(qPrintable(mask)));
    }

    void ansiText_data() {
        QTest::addColumn<std::u16string>("wide");
        QTest::addColumn<QByteArray>("narrow");
        QTest::newRow("empty") << std::u16string() << QByteArray();
        QTest::newRow("ascii") << std::u16string(u"Pellandor") << QByteArray("Pellandor");
        QTest::newRow("two and three bytes") << std::u16string(u"\u00e9\u20ac") << QByteArray("\xc3\xa9\xe2\x82\xac");
        QTest::newRow("surrogate pair") << std::u16string(u"\U0001F4F1") << QByteArray("\xf0\x9f\x93\xb1");
    }
    void ansiText() {
        QFETCH(std::u16string, wide);
        QFETCH(QByteArray, narrow);
        QCOMPARE(QByteArray::fromStdString(NarrowAnsi(wide)), narrow);
        QCOMPARE(WidenAnsi(narrow.toStdString()), wide);
    }
    void badTextBecomesReplacement() {
        QCOMPARE(NarrowAnsi(std::u16string(1, char16_t(0xD800))), std::string("\xef\xbf\xbd"));
        QCOMPARE(WidenAnsi("a\xff" "b"), std::u16string(u"a\ufffdb"));
        QCOMPARE(WidenAnsi("\xc0\xaf"), std::u16string(u"\ufffd\ufffd"));  // overlong '/'
        QCOMPARE(WidenAnsi("\xe2\x82"), std::u16string(u"\ufffd\ufffd"));  // cut short
    }

    void connectionSettings() {
        const auto s = BuildConnectionSettings("Pellandor");
        QCOMPARE(s.ssidLength, 9u);
        QCOMPARE(s.ssid[9], uint8_t(0));
        QCOMPARE(s.maxPeers, 100u);
        const auto full = BuildConnectionSettings(std::string(40, 'x'));
        QCOMPARE(full.ssidLength, 32u);
        QCOMPARE(SsidBytes(full), std::string(32, 'x'));
        HostedConnectionSettings odd = full;
        odd.ssidLength = 4000;  // never read past the field
        QCOMPARE(SsidBytes(odd).size(), std::size_t(32));
        QCOMPARE(SecondaryKeyBytes("pass"), std::string("pass\0", 5));
    }

    void socketReceivesAndDropsOversized() {
        if (geteuid() != 0)
            QSKIP("tying a socket to an interface needs CAP_NET_RAW");
        const uint16_t port = freeLoopbackPort();
        platform::ServerSocket s;
        QVERIFY(openLoopback(s, port));
        uint8_t buffer[16];
        sendTo(port, "hello");
        QCOMPARE(s.Receive(buffer, sizeof buffer), 5L);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 5), QByteArray("hello"));
        sendTo(port, QByteArray(17, 'x'));
        QCOMPARE(s.Receive(buffer, sizeof buffer), platform::ServerSocket::kFailed);
        QVERIFY(s.IsOpen());
        s.Close();
        QVERIFY(!s.IsOpen());
        QCOMPARE(s.Receive(buffer, sizeof buffer), platform::ServerSocket::kClosed);
        QVERIFY(portIsFree(port));
    }

    void closeWakesWaitingThread() {
        if (geteuid() != 0)
            QSKIP("tying a socket to an interface needs CAP_NET_RAW");
        const uint16_t port = freeLoopbackPort();
        platform::ServerSocket s;
        QVERIFY(openLoopback(s, port));
        std::atomic<long> result{0};
        std::atomic<bool> done{false};
        std::atomic<pid_t> tid{0};
        std::thread waiter([&] {
            tid = pid_t(syscall(SYS_gettid));
            uint8_t buffer[64];
            result = s.Receive(buffer, sizeof buffer);
            done = true;
        });
        // Once the thread sits in recvfrom, close from this thread.
        const bool waiting = QTest::qWaitFor([&] { return tid && inRecvfrom(tid); }, 2000);
        QVERIFY(!done);
        s.Close();
        const bool woke = QTest::qWaitFor([&] { return done.load(); }, 2000);
        if (!woke) {
            sendTo(port, "unblock");  // do not leave the thread hanging
        }
        waiter.join();
        QVERIFY(waiting);
        QVERIFY(woke);
        QCOMPARE(result.load(), platform::ServerSocket::kClosed);
        QVERIFY(portIsFree(port));
    }

    void bindNeedsAnAdapterHoldingTheAddress() {
        platform::ServerSocket s;
        QVERIFY(s.Create());
        QVERIFY(!s.Bind(addr("192.0.2.77"), 0));  // no interface has it
    }
};

QTEST_GUILESS_MAIN(TestHotspotPlatform)
#include "test_hotspot_platform.moc"
