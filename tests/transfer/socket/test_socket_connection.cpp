// The control link against a real TCP client on loopback: first message,
// later messages, heartbeat, silence, the end of the link told once, ordered
// whole frames through a slow reader, and hostile bytes.
#include "link_fixture.h"

#include "app/transfer/api/transfer_error.h"
#include "app/transfer/message/json_read.h"
#include "tests/support/coro_test.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>

using namespace linktest;

namespace {

// One accepted link with its phone.
struct Pair {
    std::unique_ptr<Phone> phone;
    std::shared_ptr<SocketConnection> link;
    std::vector<Json> messages;
    int disconnects = 0;

    void listen() {
        link->listen([this](const Json &m) { messages.push_back(m); }, [this] { ++disconnects; });
    }
};

// Waits for the future and gives its value (or throws test::Timeout).
template <typename T>
T await(SharedFuture<T> f, std::chrono::milliseconds deadline = 5000ms) {
    auto task = [](SharedFuture<T> future) -> QCoro::Task<T> { co_return co_await future; };
    return test::run(task(std::move(f)), deadline);
}

} // namespace

class TestSocketConnection : public QObject {
    Q_OBJECT

    QTcpServer _server;

    std::unique_ptr<Pair> makePair(SocketConnectionOptions options = fastLink(),
                                   std::function<void(QTcpSocket *)> prepare = {}) {
        auto pair = std::make_unique<Pair>();
        pair->phone = std::make_unique<Phone>();
        if (!pair->phone->connectTo(QHostAddress::LocalHost, _server.serverPort())) {
            return nullptr;
        }
        if (!QTest::qWaitFor([this] { return _server.hasPendingConnections(); }, 5000)) {
            return nullptr;
        }
        QTcpSocket *accepted = _server.nextPendingConnection();
        if (prepare) {
            prepare(accepted);
        }
        pair->link = RawSocketClientConnectionImpl::create(accepted, options);
        return pair;
    }

private slots:
    void initTestCase() { QVERIFY(_server.listen(QHostAddress::LocalHost, 0)); }

    void firstMessageThenLaterOnesInOrder() {
        Console console;
        auto p = makePair();
        QVERIFY(p);
        // Heartbeat first, then the presence, then objects before listen,
        // and bodies that are no object in between: dropped, link goes on.
        p->phone->write(heartbeat() + frame(presence("phone-1")) + frame(Json{{"n", 2}}) + rawFrame(1, "[1,2]")
                        + rawFrame(1, "\xff\xfe") + rawFrame(1, "{nope") + frame(Json{{"n", 3}}));
        const auto first = await(p->link->firstMessage());
        QVERIFY(first.has_value());
        QCOMPARE(QString::fromStdString((*first)["from"].get<std::string>()), QStringLiteral("phone-1"));
        // Everything written so far has been read before listen.
        QTRY_VERIFY_WITH_TIMEOUT(console.countStarting("RECV: body = ") == 6, 5000);
        QCOMPARE(console.count("RECV: body = null"), 3);
        p->listen();
        p->phone->write(frame(Json{{"n", 4}}) + heartbeat());
        QTRY_VERIFY_WITH_TIMEOUT(p->messages.size() == 3, 5000);
        QCOMPARE(p->messages[0], (Json{{"n", 2}}));
        QCOMPARE(p->messages[1], (Json{{"n", 3}}));
        QCOMPARE(p->messages[2], (Json{{"n", 4}}));
        QCOMPARE(p->disconnects, 0);
        QVERIFY(!p->link->isClosed());
    }

    void firstObjectReachesListenerOnlyWhenAlreadyListening() {
        auto p = makePair();
        QVERIFY(p);
        p->listen();
        p->phone->write(frame(presence("phone-2")));
        const auto first = await(p->link->firstMessage());
        QVERIFY(first.has_value());
        QTRY_VERIFY_WITH_TIMEOUT(p->messages.size() == 1, 5000);
        QCOMPARE(p->messages[0], *first);
    }

    void heartbeatsKeepTheLinkAndNeverReachTheListener() {
        auto p = makePair();
        QVERIFY(p);
        p->phone->write(frame(presence("phone-3")));
        QVERIFY(await(p->link->firstMessage()).has_value());
        p->listen();
        QTimer beats;
        connect(&beats, &QTimer::timeout, this, [&] { p->phone->write(heartbeat()); });
        beats.start(50);
        // Three silence limits long: the phone's beats keep the link.
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 3 * fastLink().silenceLimit.count(), 10000);
        beats.stop();
        QVERIFY(!p->link->isClosed());
        QCOMPARE(p->disconnects, 0);
        QVERIFY(p->messages.empty());
        QVERIFY(p->phone->heartbeats >= 2); // the PC beats too
    }

    void silentPhoneLosesTheLinkAtTheNextBeat() {
        auto p = makePair();
        QVERIFY(p);
        p->phone->write(frame(presence("phone-4")));
        QVERIFY(await(p->link->firstMessage()).has_value());
        p->listen();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(p->phone->waitClosed(10000));
        QVERIFY(clock.elapsed() >= fastLink().silenceLimit.count() - 50);
        QTRY_COMPARE_WITH_TIMEOUT(p->disconnects, 1, 5000);
        QVERIFY(p->link->isClosed());
        test::spin(100ms);
        QCOMPARE(p->disconnects, 1);
    }

    void theEndOfTheLinkIsToldOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("phone closes") << "close";
        QTest::newRow("phone resets") << "abort";
        QTest::newRow("phone shuts its sending side") << "shutdown";
        QTest::newRow("this side closes") << "local";
        QTest::newRow("frame longer than the ceiling") << "too-long";
        QTest::newRow("body beyond the bound on values") << "too-many-values";
    }
    void theEndOfTheLinkIsToldOnce() {
        QFETCH(QString, how);
        QStringList reports;
        auto previous = TransferErrorStatistics::setObserver(
            [&](const TransferError &e, const TransferErrorStatistics::Record &) { reports << e.name(); });
        auto p = makePair();
        QVERIFY(p);
        p->phone->write(frame(presence("phone-5")));
        QVERIFY(await(p->link->firstMessage()).has_value());
        p->listen();
        if (how == "close") {
            p->phone->socket.disconnectFromHost();
        } else if (how == "abort") {
            p->phone->socket.abort();
        } else if (how == "shutdown") {
            QVERIFY(::shutdown(int(p->phone->socket.socketDescriptor()), SHUT_WR) == 0);
        } else if (how == "local") {
            test::run(p->link->close());
        } else if (how == "too-many-values") {
            // A well-formed object whose one array holds more values than a
            // frame may: the reader refuses it and the link must end.
            QByteArray body = "{\"a\":[";
            const qsizetype values = qsizetype(JsonRead::maxValues) + 10;
            body.reserve(body.size() + values * 2 + 2);
            for (qsizetype i = 0; i < values; ++i) {
                body += i ? ",0" : "0";
            }
            body += "]}";
            p->phone->write(rawFrame(1, body));
        } else {
            // A header announcing one byte more than the ceiling.
            QByteArray header = rawFrame(1, {});
            const quint32 n = Reader::maxBodyLength + 1;
            for (int i = 0; i < 4; ++i) {
                header[2 + i] = char((n >> (8 * i)) & 0xFF);
            }
            p->phone->write(header + QByteArray(1000, 'x'));
        }
        QTRY_COMPARE_WITH_TIMEOUT(p->disconnects, 1, 5000);
        if (how != "abort") {
            QVERIFY(p->phone->waitClosed());
        }
        QTRY_VERIFY_WITH_TIMEOUT(p->link->isClosed(), 5000);
        test::spin(100ms);
        QCOMPARE(p->disconnects, 1);
        TransferErrorStatistics::setObserver(std::move(previous));
        if (how == "too-long" || how == "too-many-values") {
            QCOMPARE(reports, QStringList{"error-socketStream"});
        }
        // Nothing more is written on an ended link.
        auto late = p->link->sendData(Json{{"late", true}});
        QVERIFY(late.hasFailed());
    }

    void frameStreamErrorBeforeListenEndsTheFirstMessageWait() {
        auto p = makePair();
        QVERIFY(p);
        QByteArray header = rawFrame(1, {});
        header[5] = char(0xff); // about 4 GiB announced
        p->phone->write(header);
        const auto first = await(p->link->firstMessage());
        QVERIFY(!first.has_value());
        QVERIFY(p->phone->waitClosed());
    }

    void identityDeadlineEndsASilentOrTricklingPhone_data() {
        QTest::addColumn<bool>("trickle");
        QTest::newRow("silent") << false;
        QTest::newRow("trickles a frame that never completes") << true;
    }
    void identityDeadlineEndsASilentOrTricklingPhone() {
        QFETCH(bool, trickle);
        auto p = makePair();
        QVERIFY(p);
        QTimer drip;
        QByteArray pending = frame(presence("phone-6"));
        pending.chop(1);
        connect(&drip, &QTimer::timeout, this, [&] {
            if (!pending.isEmpty() && p->phone->socket.state() == QAbstractSocket::ConnectedState) {
                p->phone->write(pending.left(1));
                pending.remove(0, 1);
            }
        });
        if (trickle) {
            drip.start(20);
        }
        QElapsedTimer clock;
        clock.start();
        const auto first = await(p->link->firstMessage(), 10000ms);
        QVERIFY(!first.has_value());
        QVERIFY(clock.elapsed() >= fastLink().identityDeadline.count() - 50);
        QVERIFY(p->phone->waitClosed());
    }

    void sendsGoOutWholeAndInOrderThroughASlowReader() {
        Console console;
        auto options = fastLink();
        options.silenceLimit = 60000ms; // the phone reads but sends nothing here
        auto p = makePair(options, [](QTcpSocket *s) {
            s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        });
        QVERIFY(p);
        p->phone->write(frame(presence("phone-7")));
        QVERIFY(await(p->link->firstMessage()).has_value());
        p->phone->socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        p->phone->socket.setReadBufferSize(64 * 1024);
        p->phone->slow = true;
        QTimer reading;
        connect(&reading, &QTimer::timeout, this, [&] { p->phone->readSome(64 * 1024); });
        reading.start(1);

        Json big = Json::object();
        big["blob"] = std::string(1536 * 1024, 'b');
        const Json small{{"after", "big"}};
        std::vector<int> order;
        auto first = p->link->sendData(big);
        auto second = p->link->sendData(small);
        auto watch = [](SharedFuture<void> f, std::vector<int> *order, int id) -> QCoro::Task<> {
            co_await f;
            order->push_back(id);
        };
        watch(first, &order, 1);
        watch(second, &order, 2);
        QTRY_VERIFY_WITH_TIMEOUT(order.size() == 2, 30000);
        QCOMPARE(order, (std::vector<int>{1, 2}));
        QTRY_VERIFY_WITH_TIMEOUT(p->phone->frames.size() == 2, 30000);
        QCOMPARE(Json::parse(p->phone->frames[0].toStdString()), big);
        QCOMPARE(Json::parse(p->phone->frames[1].toStdString()), small);
        // The big frame went to the socket in many parts.
        QVERIFY(console.countStarting("data writed: ") > 4);
        QCOMPARE(console.countStarting("SEND "), 2);
    }

    void closeSendsWhatIsQueuedThenEnds() {
        auto p = makePair();
        QVERIFY(p);
        p->listen();
        auto last = p->link->sendData(Json{{"bye", 1}});
        test::run(p->link->close());
        auto refused = p->link->sendData(Json{{"later", 1}});
        QVERIFY(refused.hasFailed());
        QVERIFY(p->phone->waitClosed());
        QCOMPARE(int(p->phone->frames.size()), 1);
        QCOMPARE(Json::parse(p->phone->frames[0].toStdString()), (Json{{"bye", 1}}));
        QTRY_COMPARE_WITH_TIMEOUT(p->disconnects, 1, 5000);
        test::run(p->link->close()); // again: nothing changes
        test::spin(50ms);
        QCOMPARE(p->disconnects, 1);
        QVERIFY(last.isDone());
    }

    void droppingTheLinkClosesTheSocket() {
        auto p = makePair();
        QVERIFY(p);
        p->link.reset();
        QVERIFY(p->phone->waitClosed());
    }

    void hostileBytes_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 7u, 42u, 1234u, 99999u}) {
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
        }
    }
    void hostileBytes() {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        auto p = makePair();
        QVERIFY(p);
        p->phone->write(frame(presence("phone-h")));
        QVERIFY(await(p->link->firstMessage()).has_value());
        p->listen();
        // Well-framed bodies of random bytes, broken JSON and odd types, cut
        // at random places; the last rounds lose the framing altogether.
        auto bytes = [&](int n) {
            QByteArray b(n, Qt::Uninitialized);
            for (char &c : b) {
                c = char(random.bounded(256));
            }
            return b;
        };
        static const QByteArray texts[] = {"{\"a\":", "[[[[", "{\"msg_type\":1}", "\"x\"", "{}", "nul",
                                           "{\"a\":\"\\ud800\"}"};
        QByteArray stream;
        for (int i = 0; i < 300; ++i) {
            const int kind = int(random.bounded(4));
            if (kind == 0) {
                stream += rawFrame(quint8(random.bounded(4)), bytes(int(random.bounded(600))));
            } else if (kind == 1) {
                stream += rawFrame(1, texts[random.bounded(int(std::size(texts)))]);
            } else if (kind == 2) {
                stream += heartbeat();
            } else {
                stream += frame(Json{{"n", i}, {"s", bytes(8).toHex().toStdString()}});
            }
        }
        stream += bytes(2000);
        for (qsizetype at = 0; at < stream.size() && p->phone->socket.state() == QAbstractSocket::ConnectedState;) {
            const qsizetype n = random.bounded(1, 700);
            p->phone->write(stream.mid(at, n));
            at += n;
            if (random.bounded(8) == 0) {
                test::spin(1ms);
            }
        }
        // The well-formed objects came through, in order.
        QTRY_VERIFY_WITH_TIMEOUT(!p->messages.empty() || p->link->isClosed(), 5000);
        int last = -1;
        for (const Json &m : p->messages) {
            if (m.contains("n") && m["n"].is_number_integer()) {
                QVERIFY(m["n"].get<int>() > last);
                last = m["n"].get<int>();
            }
        }
        p->phone->socket.abort();
        QTRY_COMPARE_WITH_TIMEOUT(p->disconnects, 1, 5000);
        test::spin(50ms);
        QCOMPARE(p->disconnects, 1);
    }
};

QTEST_GUILESS_MAIN(TestSocketConnection)
#include "test_socket_connection.moc"
