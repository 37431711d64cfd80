// UDP discovery with real sockets on loopback: which probes are answered,
// where the answer goes and what it announces, the answer limit, restarts,
// and the reports of unreadable datagrams.
#include "app/transfer/airdrop/ad_user.h"
#include "app/transfer/airdrop/discovery.h"
#include "app/transfer/api/transfer_error.h"
#include "tests/support/coro_test.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QHostAddress pcAddress("127.0.0.31");
const QHostAddress askerAddress("127.0.0.32");
const QHostAddress unboundAddress("127.0.0.33"); // reaches only the any-address socket

QNetworkAddressEntry entry(const QString &ip, int prefix) {
    QNetworkAddressEntry e;
    e.setIp(QHostAddress(ip));
    e.setPrefixLength(prefix);
    return e;
}

quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

Json probe(const QString &from, const Json &patch = Json::object()) {
    Json p = Json::object();
    p["msg_ver"] = 1;
    p["msg_type"] = "user_presence";
    p["from"] = from.toStdString();
    p["to"] = "";
    p["ip"] = askerAddress.toString().toStdString();
    p["presence"] = true;
    p["force_response"] = true;
    for (const auto &[key, value] : patch.items()) {
        if (value == "<absent>") {
            p.erase(key);
        } else {
            p[key] = value;
        }
    }
    return p;
}

QByteArray bytesOf(const Json &j) { return QByteArray::fromStdString(j.dump()); }

// The PC's presence as the main window's provider makes it.
Discovery::Provider provider(const QString &port, int *calls = nullptr) {
    return [port, calls](QString local, QString asker) -> QCoro::Task<UserPresenceMessage> {
        if (calls) {
            ++*calls;
        }
        ADUser pc;
        pc.id = QStringLiteral("u.pc-id");
        pc.ip = local;
        pc.osType = QStringLiteral("windows");
        pc.osVer = QStringLiteral("10");
        pc.status = QStringLiteral("IDLE");
        ADUser::PresenceOptions options;
        options.to = asker;
        co_return pc.presenceMessage(port, options);
    };
}

// The phone: listens on the discovery port of its own address.
struct Asker {
    QUdpSocket socket;
    std::vector<Json> answers;
    std::vector<QNetworkDatagram> datagrams;

    bool bind(quint16 port) {
        if (!socket.bind(askerAddress, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            return false;
        }
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                QNetworkDatagram d = socket.receiveDatagram();
                datagrams.push_back(d);
                answers.push_back(Json::parse(d.data().toStdString(), nullptr, false));
            }
        });
        return true;
    }
    int answersTo(const QString &id) const {
        int n = 0;
        for (const Json &a : answers) {
            n += a.is_object() && a.value("to", "") == id.toStdString() ? 1 : 0;
        }
        return n;
    }
    const Json *answerTo(const QString &id) const {
        for (const Json &a : answers) {
            if (a.is_object() && a.value("to", "") == id.toStdString()) {
                return &a;
            }
        }
        return nullptr;
    }
};

} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT

    quint16 _port = 0;
    std::unique_ptr<Discovery> _discovery;
    std::unique_ptr<Asker> _asker;
    QStringList _reports;
    TransferErrorStatistics::Observer _previous;

    std::unique_ptr<Discovery> make(QList<QNetworkAddressEntry> entries, Discovery::Options options = {}) {
        options.port = _port;
        options.addresses = [entries] { return entries; };
        return std::make_unique<Discovery>(options);
    }

    void send(const QByteArray &bytes, const QHostAddress &to) { _asker->socket.writeDatagram(bytes, to, _port); }

    // A probe that is answered, sent after the others: once its answer is
    // here, every earlier datagram has been handled.
    bool followUp(const QString &id, const QHostAddress &to = pcAddress) {
        send(bytesOf(probe(id)), to);
        return QTest::qWaitFor([&] { return _asker->answersTo(id) == 1; }, 5000);
    }

private slots:
    void init() {
        _port = freeUdpPort();
        QVERIFY(_port != 0);
        _asker = std::make_unique<Asker>();
        QVERIFY(_asker->bind(_port));
        _reports.clear();
        _previous = TransferErrorStatistics::setObserver(
            [this](const TransferError &e, const TransferErrorStatistics::Record &) { _reports << e.name(); });
    }
    void cleanup() {
        TransferErrorStatistics::setObserver(std::move(_previous));
        _discovery.reset();
        _asker.reset();
    }

    void datagramReader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        using K = DiscoveryDatagram::Kind;
        QTest::newRow("presence") << bytesOf(probe("a")) << int(K::presence);
        QTest::newRow("no presence key") << bytesOf(probe("a", {{"presence", "<absent>"}})) << int(K::notPresence);
        QTest::newRow("port as a number") << bytesOf(probe("a", {{"port", 8080}})) << int(K::notPresence);
        QTest::newRow("array") << QByteArray("[1,2]") << int(K::notPresence);
        QTest::newRow("number") << QByteArray("12") << int(K::notPresence);
        QTest::newRow("not JSON") << QByteArray("{\"a\":") << int(K::badEncoding);
        QTest::newRow("not UTF-8") << QByteArray("{\"a\":\"\xc3\x28\"}") << int(K::badEncoding);
        QTest::newRow("empty") << QByteArray() << int(K::badEncoding);
        QTest::newRow("deep nesting") << QByteArray(100000, '[') << int(K::badEncoding);
    }
    void datagramReader() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        const DiscoveryDatagram d = DiscoveryDatagram::read(bytes);
        QCOMPARE(int(d.kind), kind);
        QCOMPARE(d.message.has_value(), kind == int(DiscoveryDatagram::Kind::presence));
    }

    void probes_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("reports");
        QTest::newRow("force_response true") << bytesOf(probe("p")) << true << 0;
        QTest::newRow("force_response false") << bytesOf(probe("p", {{"force_response", false}})) << false << 0;
        QTest::newRow("force_response missing") << bytesOf(probe("p", {{"force_response", "<absent>"}})) << false << 0;
        QTest::newRow("forged ip") << bytesOf(probe("p", {{"ip", "127.0.0.99"}})) << false << 0;
        QTest::newRow("ip of a third host") << bytesOf(probe("p", {{"ip", "192.168.1.20"}})) << false << 0;
        QTest::newRow("ip that is no address") << bytesOf(probe("p", {{"ip", "phone"}})) << false << 0;
        QTest::newRow("several addresses, the source among them")
            << bytesOf(probe("p", {{"ip", "10.1.2.3#127.0.0.32"}})) << true << 0;
        QTest::newRow("several addresses, none the source")
            << bytesOf(probe("p", {{"ip", "10.1.2.3#10.1.2.4"}})) << false << 0;
        QTest::newRow("unreadable presence") << bytesOf(probe("p", {{"presence", "<absent>"}})) << false << 0;
        QTest::newRow("JSON array") << QByteArray("[{\"force_response\":true}]") << false << 0;
        QTest::newRow("not JSON") << QByteArray("{\"force_response\":tr") << false << 1;
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x00\x01", 4) << false << 1;
        QRandomGenerator random(2024);
        QByteArray noise(300, Qt::Uninitialized);
        for (char &c : noise) {
            c = char(random.bounded(256));
        }
        noise[0] = char(0xff); // never valid UTF-8
        QTest::newRow("random bytes") << noise << false << 1;
    }
    void probes() {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, answered);
        QFETCH(int, reports);
        _discovery = make({entry("127.0.0.31", 8)});
        test::run(_discovery->startService(provider("8080")));
        send(datagram, pcAddress);
        QVERIFY(followUp("follow-up"));
        QCOMPARE(_asker->answersTo("p"), answered ? 1 : 0);
        QCOMPARE(int(_asker->answers.size()), answered ? 2 : 1);
        QCOMPARE(int(_reports.count("error-discoveryStart")), reports);
        QCOMPARE(int(_reports.size()), reports);
        if (answered) {
            const Json &a = *_asker->answerTo("p");
            QCOMPARE(a["msg_type"], Json("user_presence"));
            QCOMPARE(a["status"], Json("RECEIVE"));
            QCOMPARE(a["force_response"], Json(false));
            QCOMPARE(a["presence"], Json(true));
            QCOMPARE(a["port"], Json("8080"));
            QCOMPARE(a["from"], Json("u.pc-id"));
            QCOMPARE(a["ip"], Json("127.0.0.31"));
        }
    }

    void answerGoesToTheSourceOnTheDiscoveryPort() {
        _discovery = make({entry("127.0.0.31", 8)});
        test::run(_discovery->startService(provider("8080")));
        // Sent from another port of the asker's address.
        QUdpSocket other;
        QVERIFY(other.bind(askerAddress, 0));
        other.writeDatagram(bytesOf(probe("other-port")), pcAddress, _port);
        QTRY_COMPARE_WITH_TIMEOUT(_asker->answersTo("other-port"), 1, 5000);
        const QNetworkDatagram &d = _asker->datagrams.back();
        QCOMPARE(QHostAddress(d.senderAddress().toIPv4Address()), pcAddress);
        QCOMPARE(d.senderPort(), int(_port));
        QCOMPARE(other.hasPendingDatagrams(), false);
    }

    void announcedAddress_data() {
        QTest::addColumn<QString>("entryIp");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QHostAddress>("target");
        QTest::addColumn<QString>("expected"); // "loopback": the route's choice
        QTest::newRow("per-address socket on the asker's subnet") << "127.0.0.31" << 8 << pcAddress << "127.0.0.31";
        QTest::newRow("any-address socket, asker's subnet known") << "127.0.0.31" << 8 << unboundAddress
                                                                  << "127.0.0.31";
        QTest::newRow("per-address socket, no subnet matches") << "127.0.0.31" << 32 << pcAddress << "127.0.0.31";
        QTest::newRow("any-address socket, no subnet matches: the route's source")
            << "10.200.0.1" << 24 << unboundAddress << "loopback";
    }
    void announcedAddress() {
        QFETCH(QString, entryIp);
        QFETCH(int, prefix);
        QFETCH(QHostAddress, target);
        QFETCH(QString, expected);
        _discovery = make({entry(entryIp, prefix)});
        test::run(_discovery->startService(provider("8080")));
        send(bytesOf(probe("p")), target);
        QTRY_COMPARE_WITH_TIMEOUT(_asker->answersTo("p"), 1, 5000);
        const QHostAddress announced(QString::fromStdString((*_asker->answerTo("p"))["ip"].get<std::string>()));
        if (expected == "loopback") {
            QVERIFY2(announced.isLoopback(), qPrintable(announced.toString()));
            QVERIFY(announced != QHostAddress(entryIp));
        } else {
            QCOMPARE(announced, QHostAddress(expected));
        }
    }

    void answersAreLimitedPerSourceAndSocket() {
        Discovery::Options options;
        options.answerBurst = 3;
        options.answerRefill = 60000ms;
        _discovery = make({entry("127.0.0.31", 8)}, options);
        test::run(_discovery->startService(provider("8080")));
        for (int i = 0; i < 6; ++i) {
            send(bytesOf(probe(QStringLiteral("burst"))), pcAddress);
        }
        // The any-address socket has its own allowance for the same source.
        QVERIFY(followUp("via-any", unboundAddress));
        QTRY_COMPARE_WITH_TIMEOUT(_asker->answersTo("burst"), 3, 5000);
        test::spin(100ms);
        QCOMPARE(_asker->answersTo("burst"), 3);
    }

    void aLaterStartReusesTheSockets() {
        _discovery = make({entry("127.0.0.31", 8)});
        test::run(_discovery->startService(provider("8080")));
        const QList<QHostAddress> first = _discovery->boundAddresses();
        QCOMPARE(first.size(), 2); // the address, then the any-address
        test::run(_discovery->startService(provider("9090")));
        QCOMPARE(_discovery->boundAddresses(), first);
        send(bytesOf(probe("after-restart")), pcAddress);
        QVERIFY(followUp("follow-up"));
        QCOMPARE(_asker->answersTo("after-restart"), 1);
        QCOMPARE((*_asker->answerTo("after-restart"))["port"], Json("9090"));
        QCOMPARE(int(_asker->answers.size()), 2);
    }

    void aFailingProviderAnswersNothingAndTheNextProbeIsServed() {
        _discovery = make({entry("127.0.0.31", 8)});
        int calls = 0;
        bool fail = true;
        auto good = provider("8080");
        Discovery::Provider flaky = [&](QString local, QString asker) -> QCoro::Task<UserPresenceMessage> {
            ++calls;
            if (fail) {
                fail = false;
                throw std::runtime_error("no host");
            }
            auto answering = good(local, asker);
            co_return co_await answering;
        };
        test::run(_discovery->startService(flaky));
        send(bytesOf(probe("p")), pcAddress);
        QVERIFY(followUp("follow-up"));
        QCOMPARE(_asker->answersTo("p"), 0);
        QCOMPARE(calls, 2);
        QVERIFY(_reports.isEmpty());
    }

    void withoutABoundSocketNothingIsAnswered() {
        Discovery::Options options;
        options.bindAnyAddress = false;
        _discovery = make({entry("10.200.0.1", 24)}, options); // not an address of this machine
        test::run(_discovery->startService(provider("8080")));
        QVERIFY(_discovery->boundAddresses().isEmpty());
        QVERIFY(!_discovery->hasProvider());
    }

    void delegatesHearOfEveryReadablePresence() {
        struct Counter : DiscoveryDelegate {
            int seen = 0;
            void onDiscovered() override { ++seen; }
        } counter;
        _discovery = make({entry("127.0.0.31", 8)});
        _discovery->addDelegate(&counter);
        test::run(_discovery->startService(provider("8080")));
        send(bytesOf(probe("p", {{"force_response", false}})), pcAddress);
        send("garbage", pcAddress);
        QVERIFY(followUp("follow-up"));
        QCOMPARE(counter.seen, 2);
        _discovery->removeDelegate(&counter);
    }
};

QTEST_GUILESS_MAIN(TestDiscovery)
#include "test_discovery.moc"
