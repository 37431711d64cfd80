// Discovery and the control-link listener on their real ports, in a "PC"
// network namespace reached from a "phone" namespace over a veth pair. The PC
// also has a decoy interface on another subnet, listed before the veth: the
// answers must announce the PC's address on the phone's subnet, and the
// listener must serve an address added after it started.
//
// Needs root (it makes the namespaces, and removes them again); skips
// otherwise. The test's thread enters the PC's namespace for the PC's
// sockets and the phone's namespace only while it makes the phone's sockets.
#include "app/transfer/airdrop/ad_user.h"
#include "app/transfer/airdrop/discovery.h"
#include "app/transfer/socket/server_connection.h"
#include "tests/corvina2/netns_support.h"
#include "tests/support/coro_test.h"
#include "tests/transfer/socket/link_fixture.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace linktest;

namespace {

const QHostAddress pcAddress("10.231.0.1");
const QHostAddress phoneAddress("10.231.0.2");
const QHostAddress laterPcAddress("10.233.0.1");
const QHostAddress laterPhoneAddress("10.233.0.2");
const QString decoyCidr = QStringLiteral("10.232.0.1/24");

// Moves the calling thread into a network namespace while it lives.
class InNamespace {
public:
    explicit InNamespace(int target) {
        _back = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        _ok = _back >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    }
    ~InNamespace() {
        if (_back >= 0) {
            ::setns(_back, CLONE_NEWNET);
            ::close(_back);
        }
    }
    bool ok() const { return _ok; }

private:
    int _back = -1;
    bool _ok = false;
};

int openNamespace(const QString &name) { return ::open(qPrintable("/run/netns/" + name), O_RDONLY | O_CLOEXEC); }

Discovery::Provider provider() {
    return [](QString local, QString asker) -> QCoro::Task<UserPresenceMessage> {
        ADUser pc;
        pc.id = QStringLiteral("u.pc");
        pc.ip = local;
        pc.osVer = QStringLiteral("10");
        ADUser::PresenceOptions options;
        options.to = asker;
        co_return pc.presenceMessage(QStringLiteral("8080"), options);
    };
}

QByteArray probe(const QString &from, const QHostAddress &ip) {
    Json p = Json::object();
    p["msg_type"] = "user_presence";
    p["from"] = from.toStdString();
    p["to"] = "";
    p["ip"] = ip.toString().toStdString();
    p["presence"] = true;
    p["force_response"] = true;
    return QByteArray::fromStdString(p.dump());
}

class Controller : public TransferController {
public:
    explicit Controller(std::shared_ptr<SocketConnection> l) : link(std::move(l)) {}
    QCoro::Task<void> close() override { co_await link->close(); }
    std::shared_ptr<SocketConnection> link;
};

} // namespace

class TestLinkNamespaces : public QObject {
    Q_OBJECT

    QString _pc, _phone, _decoyA, _decoyB, _pcIf, _phoneIf;
    bool _made = false;
    int _pcNs = -1, _phoneNs = -1;
    std::unique_ptr<InNamespace> _inPc;

    static int ip(const QStringList &args) { return netns::run("ip", args); }

private slots:
    void initTestCase() {
        if (::geteuid() != 0) {
            QSKIP("needs root: it makes network namespaces and a veth pair, and binds the fixed ports in them");
        }
        const qint64 pid = QCoreApplication::applicationPid();
        _pc = QStringLiteral("lnkP%1").arg(pid);
        _phone = QStringLiteral("lnkC%1").arg(pid);
        _decoyA = QStringLiteral("ld%1a").arg(pid);
        _decoyB = QStringLiteral("ld%1b").arg(pid);
        _pcIf = QStringLiteral("lv%1p").arg(pid);
        _phoneIf = QStringLiteral("lv%1c").arg(pid);
        QCOMPARE(ip({"netns", "add", _pc}), 0);
        _made = true;
        const QList<QStringList> steps = {
            {"netns", "add", _phone},
            // The decoy comes first in the PC's interface list.
            {"-n", _pc, "link", "add", _decoyA, "type", "veth", "peer", "name", _decoyB},
            {"-n", _pc, "addr", "add", decoyCidr, "dev", _decoyA},
            {"-n", _pc, "link", "set", _decoyA, "up"},
            {"-n", _pc, "link", "set", _decoyB, "up"},
            {"-n", _pc, "link", "add", _pcIf, "type", "veth", "peer", "name", _phoneIf, "netns", _phone},
            {"-n", _pc, "addr", "add", pcAddress.toString() + "/24", "dev", _pcIf},
            {"-n", _pc, "link", "set", "lo", "up"},
            {"-n", _pc, "link", "set", _pcIf, "up"},
            {"-n", _phone, "addr", "add", phoneAddress.toString() + "/24", "dev", _phoneIf},
            {"-n", _phone, "link", "set", "lo", "up"},
            {"-n", _phone, "link", "set", _phoneIf, "up"},
        };
        for (const QStringList &step : steps) {
            QVERIFY2(ip(step) == 0, qPrintable("ip " + step.join(' ')));
        }
        _pcNs = openNamespace(_pc);
        _phoneNs = openNamespace(_phone);
        QVERIFY(_pcNs >= 0 && _phoneNs >= 0);
        _inPc = std::make_unique<InNamespace>(_pcNs);
        QVERIFY(_inPc->ok());
        // Both ends report a carrier before anything is sent.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QByteArray out;
                netns::run("ip", {"-n", _pc, "link", "show", _pcIf}, &out);
                return out.contains("LOWER_UP");
            },
            5000));
    }

    void cleanupTestCase() {
        _inPc.reset();
        if (_pcNs >= 0) ::close(_pcNs);
        if (_phoneNs >= 0) ::close(_phoneNs);
        if (_made) {
            ip({"netns", "del", _pc});
            ip({"netns", "del", _phone});
        }
    }

    void discoveryAnnouncesTheAddressOnThePhonesSubnet() {
        Discovery discovery; // the product's port and interfaces
        test::run(discovery.startService(provider()));
        QVERIFY(discovery.boundAddresses().contains(pcAddress));
        QVERIFY(discovery.boundAddresses().contains(QHostAddress(QHostAddress::AnyIPv4)));

        QUdpSocket phone;
        {
            InNamespace inPhone(_phoneNs);
            QVERIFY(inPhone.ok());
            QVERIFY(phone.bind(phoneAddress, DiscoveryOptions::defaultPort));
        }
        std::vector<Json> answers;
        std::vector<quint16> fromPorts;
        connect(&phone, &QUdpSocket::readyRead, this, [&] {
            while (phone.hasPendingDatagrams()) {
                const QNetworkDatagram d = phone.receiveDatagram();
                answers.push_back(Json::parse(d.data().toStdString(), nullptr, false));
                fromPorts.push_back(quint16(d.senderPort()));
            }
        });
        // A broadcast on the phone's subnet reaches the any-address socket.
        phone.writeDatagram(probe("phone-broadcast", phoneAddress), QHostAddress("10.231.0.255"),
                            DiscoveryOptions::defaultPort);
        QTRY_COMPARE_WITH_TIMEOUT(int(answers.size()), 1, 5000);
        QCOMPARE(answers[0]["to"], Json("phone-broadcast"));
        QCOMPARE(answers[0]["ip"], Json(pcAddress.toString().toStdString()));
        QCOMPARE(answers[0]["status"], Json("RECEIVE"));
        QCOMPARE(fromPorts[0], DiscoveryOptions::defaultPort);

        // Straight to the PC's address: its own socket answers, once.
        phone.writeDatagram(probe("phone-unicast", phoneAddress), pcAddress, DiscoveryOptions::defaultPort);
        QTRY_COMPARE_WITH_TIMEOUT(int(answers.size()), 2, 5000);
        QCOMPARE(answers[1]["to"], Json("phone-unicast"));
        QCOMPARE(answers[1]["ip"], Json(pcAddress.toString().toStdString()));

        // A forged announcement is not answered; the next honest probe is.
        phone.writeDatagram(probe("forged", QHostAddress("10.232.0.9")), pcAddress, DiscoveryOptions::defaultPort);
        phone.writeDatagram(probe("honest", phoneAddress), pcAddress, DiscoveryOptions::defaultPort);
        QTRY_COMPARE_WITH_TIMEOUT(int(answers.size()), 3, 5000);
        QCOMPARE(answers[2]["to"], Json("honest"));
    }

    void listenerServesEveryAddressOfThePc() {
        ServerConnectionOptions options; // the product's port and any-address
        options.link = fastLink();
        ServerConnection server(options);
        std::vector<QHostAddress> reached;
        server.listen([&](QHostAddress local, std::shared_ptr<SocketConnection> link)
                          -> QCoro::Task<std::shared_ptr<TransferController>> {
            reached.push_back(local);
            auto waitFirst = link->firstMessage();
            const auto first = co_await waitFirst;
            if (!first) {
                co_return std::shared_ptr<TransferController>();
            }
            link->listen([](const Json &) {}, [] {});
            co_return std::make_shared<Controller>(link);
        });
        QCOMPARE(server.listeningAddresses().size(), 1);
        QCOMPARE(server.listeningAddresses()[0].second, ServerConnectionOptions::defaultPort);

        auto connectFromPhone = [&](const QHostAddress &to) {
            auto p = std::make_unique<Phone>();
            InNamespace inPhone(_phoneNs);
            if (!inPhone.ok()) {
                return std::unique_ptr<Phone>();
            }
            p->socket.connectToHost(to, ServerConnectionOptions::defaultPort);
            return p;
        };
        auto first = connectFromPhone(pcAddress);
        QVERIFY(first);
        QTRY_COMPARE_WITH_TIMEOUT(first->socket.state(), QAbstractSocket::ConnectedState, 5000);
        first->write(frame(presence("phone-1")));
        QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        QCOMPARE(reached, std::vector<QHostAddress>{pcAddress});
        test::run(server.reset());
        QVERIFY(first->waitClosed());

        // An address that appears after the listener started is served too.
        QCOMPARE(ip({"-n", _pc, "addr", "add", laterPcAddress.toString() + "/24", "dev", _pcIf}), 0);
        QCOMPARE(ip({"-n", _phone, "addr", "add", laterPhoneAddress.toString() + "/24", "dev", _phoneIf}), 0);
        auto later = connectFromPhone(laterPcAddress);
        QVERIFY(later);
        QTRY_COMPARE_WITH_TIMEOUT(later->socket.state(), QAbstractSocket::ConnectedState, 10000);
        later->write(frame(presence("phone-2")));
        QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        QCOMPARE(reached.back(), laterPcAddress);
        test::run(server.reset());

        // Inside the PC, loopback peers are refused.
        Phone local;
        QVERIFY(local.connectTo(QHostAddress::LocalHost, ServerConnectionOptions::defaultPort));
        QVERIFY(local.waitClosed());
        QCOMPARE(int(reached.size()), 2);
        test::run(server.close());
    }
};

QTEST_GUILESS_MAIN(TestLinkNamespaces)
#include "test_link_namespaces.moc"
