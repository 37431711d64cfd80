// The listener against real TCP clients on loopback: one identified phone at
// a time, parked sockets, reset and close, the identity deadline, and the
// refusal of loopback peers on the any-address.
#include "link_fixture.h"

#include "app/transfer/socket/server_connection.h"
#include "tests/support/coro_test.h"

#include <QtTest>

using namespace linktest;

namespace {

class FakeController : public TransferController {
public:
    explicit FakeController(std::shared_ptr<SocketConnection> link) : link(std::move(link)) {}
    QCoro::Task<void> close() override {
        ++closes;
        co_await link->close();
    }
    std::shared_ptr<SocketConnection> link;
    std::vector<Json> messages;
    int closes = 0;
};

// The owner's side of the listener, shaped like the identity exchange: wait
// for the first message; a presence with presence true makes a controller.
struct Owner {
    std::vector<QHostAddress> addresses;
    std::vector<std::shared_ptr<FakeController>> made;
    int exchanges = 0;
    int finished = 0;
    bool hang = false;
    Promise<void> release;

    ServerConnection::AcceptCallback callback() {
        return [this](QHostAddress local, std::shared_ptr<SocketConnection> link)
                   -> QCoro::Task<std::shared_ptr<TransferController>> {
            ++exchanges;
            addresses.push_back(local);
            if (hang) {
                auto wait = release.future();
                co_await wait;
            }
            auto firstWait = link->firstMessage();
            const std::optional<Json> first = co_await firstWait;
            ++finished;
            if (!first || first->value("msg_type", Json()) != Json("user_presence")
                || first->value("presence", Json()) != Json(true)) {
                co_await link->close();
                co_return std::shared_ptr<TransferController>();
            }
            auto controller = std::make_shared<FakeController>(link);
            FakeController *raw = controller.get();
            link->listen([raw](const Json &m) { raw->messages.push_back(m); }, [] {});
            made.push_back(controller);
            co_return controller;
        };
    }
};

ServerConnectionOptions loopbackOptions(const QHostAddress &address) {
    ServerConnectionOptions o;
    o.port = 0;
    o.addresses = {address};
    o.acceptLoopback = true;
    o.link = fastLink();
    o.maxParked = 3;
    o.parkedStay = 20000ms;
    return o;
}

quint16 portOf(const ServerConnection &s) { return s.listeningAddresses().value(0).second; }

} // namespace

class TestServerConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<Phone> phone(const QHostAddress &address, quint16 port, const QString &id = QString()) {
        auto p = std::make_unique<Phone>();
        if (!p->connectTo(address, port)) {
            return nullptr;
        }
        if (!id.isEmpty()) {
            p->write(frame(presence(id)));
        }
        return p;
    }

private slots:
    void oneIdentifiedPhoneAtATime() {
        Console console;
        const QHostAddress here("127.0.0.21");
        ServerConnection server(loopbackOptions(here));
        Owner owner;
        server.listen(owner.callback());
        const quint16 port = portOf(server);
        QVERIFY(port != 0);

        auto a = phone(here, port, "phone-a");
        QVERIFY(a);
        QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        QCOMPARE(owner.addresses, std::vector<QHostAddress>{here});
        QCOMPARE(int(server.connections().size()), 1);
        // The owner's later messages reach the controller.
        a->write(frame(Json{{"msg_type", "content_items"}}));
        QTRY_COMPARE_WITH_TIMEOUT(int(owner.made.at(0)->messages.size()), 1, 5000);

        // A second phone is accepted, parked and never answered.
        auto b = phone(here, port, "phone-b");
        QVERIFY(b);
        QTRY_COMPARE_WITH_TIMEOUT(server.parkedCount(), 1, 5000);
        QCOMPARE(owner.exchanges, 1);

        test::run(server.reset());
        QVERIFY(b->waitClosed());
        QVERIFY(a->waitClosed());
        QCOMPARE(owner.made.at(0)->closes, 1);
        QVERIFY(b->frames.empty());
        QVERIFY(!server.connected());
        QCOMPARE(server.parkedCount(), 0);

        // The port stays open: a third phone is identified.
        auto c = phone(here, port, "phone-c");
        QVERIFY(c);
        QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        QCOMPARE(int(owner.made.size()), 2);

        test::run(server.close());
        QVERIFY(c->waitClosed());
        Phone d;
        d.socket.connectToHost(here, port);
        QTRY_COMPARE_WITH_TIMEOUT(d.socket.state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(int(owner.made.size()), 2);

        const QString where = QStringLiteral("ServerConnection listen: 127.0.0.21:%1").arg(port);
        QCOMPARE(console.count("ServerConnection listen: bind address = 127.0.0.21 port = 0"), 1);
        QCOMPARE(console.count("ServerConnection listen: server start listen"), 1);
        QCOMPARE(console.count(where + " connected"), 3);
        QCOMPARE(console.count(where + " should exchange identify"), 2);
        QCOMPARE(console.count("ServerConnection listen: exchange identify success, establish connection"), 2);
        QCOMPARE(console.count(where + " add to invalidsockets"), 1);
        QCOMPARE(console.count("ServerConnection listen: connected = true _connecting false"), 1);
        QCOMPARE(console.count("ServerConnection disconnect: controllers = [], connections = [], _invalidSockets = [] "
                               "_connecting = false"),
                 2);
        QCOMPARE(console.count("ServerConnection close: serverSockects = []"), 1);
    }

    void aFailedExchangeFreesTheListener_data() {
        QTest::addColumn<QString>("first");
        QTest::newRow("silent phone") << "silent";
        QTest::newRow("phone closes first") << "close";
        QTest::newRow("first message no presence") << "other";
        QTest::newRow("frame too long") << "too-long";
    }
    void aFailedExchangeFreesTheListener() {
        QFETCH(QString, first);
        Console console;
        const QHostAddress here("127.0.0.22");
        ServerConnection server(loopbackOptions(here));
        Owner owner;
        server.listen(owner.callback());
        const quint16 port = portOf(server);

        auto a = phone(here, port);
        QVERIFY(a);
        if (first == "close") {
            a->socket.disconnectFromHost();
        } else if (first == "other") {
            a->write(frame(Json{{"msg_type", "content_items"}, {"presence", true}}) + frame(presence("x", false)));
        } else if (first == "too-long") {
            QByteArray header = rawFrame(1, {});
            header[5] = char(0x7f);
            a->write(header);
        }
        QVERIFY(a->waitClosed(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!server.isConnecting(), 5000);
        QVERIFY(!server.connected());
        QCOMPARE(console.count("ServerConnection listen: exchange idenfity failure, socket.close"), 1);

        auto b = phone(here, port, "phone-b");
        QVERIFY(b);
        QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        test::run(server.close());
    }

    void resetEndsTheExchangeInProgress() {
        const QHostAddress here("127.0.0.23");
        ServerConnection server(loopbackOptions(here));
        Owner owner;
        server.listen(owner.callback());
        const quint16 port = portOf(server);
        auto a = phone(here, port); // connects, says nothing yet
        QVERIFY(a);
        QTRY_VERIFY_WITH_TIMEOUT(server.isConnecting(), 5000);
        test::run(server.reset());
        QVERIFY(!server.isConnecting());
        QVERIFY(a->waitClosed());
        QTRY_COMPARE_WITH_TIMEOUT(owner.finished, 1, 5000);
        auto b = phone(here, port, "phone-b");
        QVERIFY(b);
        QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        QCOMPARE(int(server.controllers().size()), 1);
        test::run(server.close());
    }

    void anExchangeThatHangsIsAbandoned() {
        const QHostAddress here("127.0.0.24");
        auto options = loopbackOptions(here);
        options.exchangeDeadline = 500ms;
        ServerConnection server(options);
        Owner owner;
        owner.hang = true;
        server.listen(owner.callback());
        const quint16 port = portOf(server);
        auto a = phone(here, port, "phone-a");
        QVERIFY(a);
        QVERIFY(a->waitClosed(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!server.isConnecting(), 5000);
        owner.hang = false;
        auto b = phone(here, port, "phone-b");
        QVERIFY(b);
        QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        QCOMPARE(int(owner.made.size()), 1);
        // The abandoned exchange ends late with a controller: it is closed, not kept.
        owner.release.setValue();
        QTRY_COMPARE_WITH_TIMEOUT(int(owner.made.size()), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(owner.made.at(1)->closes, 1, 5000);
        QCOMPARE(int(server.controllers().size()), 1);
        QCOMPARE(server.controllers().at(0), std::static_pointer_cast<TransferController>(owner.made.at(0)));
        test::run(server.close());
    }

    void parkedSocketsAreBounded() {
        Console console;
        const QHostAddress here("127.0.0.25");
        auto options = loopbackOptions(here);
        options.maxParked = 2;
        options.parkedStay = 800ms;
        ServerConnection server(options);
        Owner owner;
        server.listen(owner.callback());
        const quint16 port = portOf(server);
        auto a = phone(here, port, "phone-a");
        QVERIFY(a);
        QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        a->write(heartbeat()); // keep it alive while the others wait
        QTimer beats;
        connect(&beats, &QTimer::timeout, this, [&] { a->write(heartbeat()); });
        beats.start(50);

        auto b = phone(here, port);
        auto c = phone(here, port);
        QVERIFY(b && c);
        QTRY_COMPARE_WITH_TIMEOUT(server.parkedCount(), 2, 5000);
        auto d = phone(here, port);
        QVERIFY(d);
        QVERIFY(d->waitClosed()); // beyond the bound: closed at once
        QCOMPARE(console.countStarting("ServerConnection listen: 127.0.0.25:"), 8);
        // After their stay the parked ones are closed too.
        QVERIFY(b->waitClosed(5000));
        QVERIFY(c->waitClosed(5000));
        QTRY_COMPARE_WITH_TIMEOUT(server.parkedCount(), 0, 5000);
        QVERIFY(server.connected());
        QVERIFY(a->socket.state() == QAbstractSocket::ConnectedState);
        beats.stop();
        test::run(server.close());
    }

    // A phone parked while the listener was busy is closed as soon as the
    // listener is idle again, long before its stay, so that it tries again
    // at once; it is never answered.
    void parkedSocketsCloseWhenTheListenerIsIdleAgain_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("exchange fails") << "failed exchange";
        QTest::newRow("exchange times out") << "exchange deadline";
        QTest::newRow("link released") << "release";
    }
    void parkedSocketsCloseWhenTheListenerIsIdleAgain() {
        QFETCH(QString, ending);
        Console console;
        const QHostAddress here("127.0.0.26");
        auto options = loopbackOptions(here);
        options.parkedStay = 60000ms;
        if (ending == "exchange deadline") {
            options.exchangeDeadline = 300ms;
        }
        ServerConnection server(options);
        Owner owner;
        owner.hang = ending == "exchange deadline";
        server.listen(owner.callback());
        const quint16 port = portOf(server);

        auto a = phone(here, port, ending == "release" ? QStringLiteral("phone-a") : QString());
        QVERIFY(a);
        if (ending == "release") {
            QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(server.isConnecting(), 5000);
        }
        auto b = phone(here, port, "phone-b");
        auto c = phone(here, port);
        QVERIFY(b && c);
        QTRY_COMPARE_WITH_TIMEOUT(server.parkedCount(), 2, 5000);
        QElapsedTimer idle;
        if (ending == "failed exchange") {
            a->write(frame(Json{{"msg_type", "content_items"}}));
        } else if (ending == "release") {
            QVERIFY(server.release(owner.made.at(0)));
        }
        idle.start();
        QVERIFY(b->waitClosed(20000));
        QVERIFY(c->waitClosed(20000));
        QVERIFY2(idle.elapsed() < 20000, qPrintable(QString::number(idle.elapsed())));
        QCOMPARE(server.parkedCount(), 0);
        QVERIFY(b->frames.empty() && c->frames.empty());
        QVERIFY(!server.connected());
        QCOMPARE(console.count("ServerConnection listen: idle again, invalidsockets.close (2)"), 1);
        // Only the first phone was exchanged with; the next one is taken.
        QCOMPARE(owner.exchanges, 1);
        owner.hang = false;
        auto d = phone(here, port, "phone-d");
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 5000);
        QCOMPARE(owner.exchanges, 2);
        if (ending == "exchange deadline") {
            owner.release.setValue();
        }
        QTRY_COMPARE_WITH_TIMEOUT(owner.finished, 2, 5000);
        test::run(server.close());
    }

    void anyAddressRefusesLoopbackPeers() {
        ServerConnectionOptions options;
        options.port = 0;
        options.link = fastLink();
        ServerConnection server(options); // any-address, loopback not accepted
        Owner owner;
        server.listen(owner.callback());
        const quint16 port = portOf(server);
        QVERIFY(port != 0);
        auto a = phone(QHostAddress("127.0.0.1"), port, "phone-a");
        QVERIFY(a);
        QVERIFY(a->waitClosed());
        QCOMPARE(owner.exchanges, 0);
        test::run(server.close());
    }
};

QTEST_GUILESS_MAIN(TestServerConnection)
#include "test_server_connection.moc"
