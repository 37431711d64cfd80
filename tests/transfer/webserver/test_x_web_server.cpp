// The servlet web server over real HTTP on loopback: routing by the raw path,
// 403 for a failing servlet, 200 empty without a route, ports that share one
// table and can be removed, and the HTTP layer's answers to hostile clients,
// while a good client keeps being served.
#include "app/transfer/webserver/x_web_server.h"
#include "coro_test.h"
#include "http_test_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using test::ParsedResponse;
using test::RawClient;

namespace {

constexpr int kWait = 10000;

/// A servlet that answers with what it saw: "<method> <uri>|<body>".
QCoro::Task<> echo(std::shared_ptr<XWebServletRequest> request, std::shared_ptr<HttpResponse> response) {
    const QByteArray body = request->method().toUtf8() + ' ' + request->uri().toUtf8() + '|' + request->request()->body;
    response->setHeader("X-Servlet", "echo");
    response->setContentLength(body.size());
    co_await response->write(body);
}

/// A servlet that streams `size` bytes of a pattern in 256 KiB pieces.
struct Streamer {
    qint64 size = 0;
    qint64 written = 0;
    bool finished = false;
    std::exception_ptr failure;
};

QByteArray pattern(qint64 from, qint64 n) {
    QByteArray out(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) out[i] = char((from + i) * 31 % 251);
    return out;
}

QCoro::Task<> stream(std::shared_ptr<Streamer> st, std::shared_ptr<HttpResponse> response) {
    response->setContentLength(st->size);
    try {
        while (st->written < st->size) {
            const qint64 n = std::min<qint64>(256 * 1024, st->size - st->written);
            QByteArray piece = pattern(st->written, n);
            st->written += n;
            co_await response->write(std::move(piece));
        }
    } catch (...) {
        st->failure = std::current_exception();
        st->finished = true;
        throw;
    }
    st->finished = true;
}

HttpLimits shortLimits() {
    HttpLimits limits;
    limits.maxHeaderBytes = 8 * 1024;
    limits.maxBodyBytes = 64 * 1024;
    limits.requestTimeout = std::chrono::milliseconds(800);
    limits.idleTimeout = std::chrono::milliseconds(1500);
    limits.writeStallTimeout = std::chrono::milliseconds(800);
    limits.writeHighWater = 1024 * 1024;
    return limits;
}

/// One request on a new connection; the responses once the server closed it
/// (the request asks for that).
QList<ParsedResponse> exchange(quint16 port, const QByteArray &bytes) {
    RawClient client(port);
    client.send(bytes);
    if (!test::waitUntil([&] { return client.closed; }, kWait)) return {};
    return client.responses();
}

ParsedResponse getOne(quint16 port, const QByteArray &target) {
    const auto responses = exchange(port, test::get(target, "Connection: close\r\n"));
    return responses.isEmpty() ? ParsedResponse{} : responses.first();
}

} // namespace

class XWebServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<XWebServer> _server;
    std::shared_ptr<HttpServer> _port;

    quint16 port() const { return _port->port(); }

private slots:
    void init() {
        _server = std::make_unique<XWebServer>();
        _server->setHttpLimits(shortLimits());
        _server->define(QStringLiteral("/download"), XWebServlet::fromMethod(&echo));
        _server->define(QStringLiteral("/fail"), XWebServlet::fromMethod([](auto, auto) -> QCoro::Task<> {
                            throw std::runtime_error("servlet failed");
                            co_return;
                        }));
        _server->define(QStringLiteral("/fail-after-head-set"),
                        XWebServlet::fromMethod([](auto, std::shared_ptr<HttpResponse> response) -> QCoro::Task<> {
                            response->setHeader("Content-Disposition", "attachment");
                            response->setContentLength(100);
                            throw std::runtime_error("reader failed");
                            co_return;
                        }));
        _server->define(QStringLiteral("/untouched"), XWebServlet::fromMethod([](auto, auto) -> QCoro::Task<> {
                            co_return;
                        }));
        _port = test::run(_server->addPort(0, QHostAddress(QHostAddress::LocalHost)));
        QVERIFY(_port && _port->port() != 0);
    }
    void cleanup() {
        _server.reset();
        _port.reset();
    }

    void routesByTheRawPath_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("exact path with query") << QByteArray("/download?recordid=7&x=%20") << QByteArray("GET /download?recordid=7&x=%20|");
        QTest::newRow("fragment plays no part") << QByteArray("/download#top") << QByteArray("GET /download#top|");
        QTest::newRow("trailing slash finds no route") << QByteArray("/download/") << QByteArray();
        QTest::newRow("case counts") << QByteArray("/Download") << QByteArray();
        QTest::newRow("query is not routed") << QByteArray("/?recordid=7") << QByteArray();
        QTest::newRow("percent-encoded path is not decoded") << QByteArray("/%64ownload") << QByteArray();
        QTest::newRow("absolute form routes its path") << QByteArray("http://127.0.0.1:1/download?a=1") << QByteArray("GET http://127.0.0.1:1/download?a=1|");
        QTest::newRow("untouched response") << QByteArray("/untouched") << QByteArray();
    }
    void routesByTheRawPath() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        const ParsedResponse r = getOne(port(), target);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("Content-Length").value_or("none"), QByteArray::number(body.size()));
        QCOMPARE(r.header("X-Servlet").has_value(), !body.isEmpty());
    }

    void aFailingServletGets403_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("throws at once") << QByteArray("/fail");
        QTest::newRow("throws after setting its head") << QByteArray("/fail-after-head-set");
    }
    void aFailingServletGets403() {
        QFETCH(QByteArray, target);
        const ParsedResponse r = getOne(port(), target);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.body, QByteArray());
        QCOMPARE(r.header("Content-Length").value_or("none"), QByteArray("0"));
        QVERIFY(!r.header("Content-Disposition"));
    }

    void methodAndBodyReachTheServletAndQueryIsDecoded() {
        QByteArray seenName;
        _server->define(QStringLiteral("/query"),
                        XWebServlet::fromMethod([&](std::shared_ptr<XWebServletRequest> request, auto) -> QCoro::Task<> {
                            seenName = request->queryParameter(QStringLiteral("name")).value_or(QStringLiteral("none")).toUtf8();
                            co_return;
                        }));
        const auto r = exchange(port(), "POST /download HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].body, QByteArray("POST /download|hello"));
        QCOMPARE(getOne(port(), "/query?a=1&name=Zo%C3%AB+%2B+x&name=second").status, 200);
        QCOMPARE(QString::fromUtf8(seenName), QStringLiteral("Zoë + x"));
        getOne(port(), "/query?other=1");
        QCOMPARE(seenName, QByteArray("none"));
    }

    void twoPortsServeOneTableAndDefineReplaces() {
        auto second = test::run(_server->addPort(0, QHostAddress(QHostAddress::LocalHost)));
        QVERIFY(second->port() != port());
        QCOMPARE(_server->boundServers().size(), 2);
        _server->define(QStringLiteral("/late"), XWebServlet::fromMethod([](auto, std::shared_ptr<HttpResponse> r) -> QCoro::Task<> {
                            r->setContentLength(4);
                            co_await r->write("late");
                        }));
        QCOMPARE(getOne(port(), "/late").body, QByteArray("late"));
        QCOMPARE(getOne(second->port(), "/late").body, QByteArray("late"));
        QCOMPARE(getOne(second->port(), "/download").body, QByteArray("GET /download|"));
        _server->define(QStringLiteral("/late"), XWebServlet::fromMethod([](auto, std::shared_ptr<HttpResponse> r) -> QCoro::Task<> {
                            r->setContentLength(5);
                            co_await r->write("later");
                        }));
        QCOMPARE(getOne(second->port(), "/late").body, QByteArray("later"));
    }

    void patternRoutesAndRewriters() {
        _server->addPatternRoute(QRegularExpression(QStringLiteral("^/files/")), XWebServlet::fromMethod(&echo));
        _server->addPatternRoute(QRegularExpression(QStringLiteral("\\.apk$")),
                                 XWebServlet::fromMethod([](auto, std::shared_ptr<HttpResponse> r) -> QCoro::Task<> {
                                     r->setStatus(404);
                                     co_return;
                                 }));
        QCOMPARE(getOne(port(), "/files/a.txt").body, QByteArray("GET /files/a.txt|"));
        QCOMPARE(getOne(port(), "/files/a.apk").status, 404); // the last added is searched first
        _server->addUriRewriter([](const QString &uri, XWebServletRequest &) { return uri == "/old" ? QStringLiteral("/download?from=old") : uri; });
        QCOMPARE(getOne(port(), "/old").body, QByteArray("GET /download?from=old|"));
    }

    void bindingFailsWithoutChangingAnything() {
        QTcpServer occupier;
        QVERIFY(occupier.listen(QHostAddress::LocalHost, 0));
        const int before = int(_server->boundServers().size());
        QVERIFY(test::failsWith<XWebServerBindError>(_server->addPort(occupier.serverPort(), QHostAddress(QHostAddress::LocalHost))));
        QCOMPARE(int(_server->boundServers().size()), before);
        // Binding happens inside the call: two calls made back to back, before
        // either is awaited, have both bound (port 0: two ports).
        auto first = _server->addPort(0, QHostAddress(QHostAddress::LocalHost));
        auto second = _server->addPort(0, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(int(_server->boundServers().size()), before + 2);
        QVERIFY(test::run(std::move(first))->port() != test::run(std::move(second))->port());
    }

    void removePortCutsResponsesAndFreesThePort() {
        auto streamer = std::make_shared<Streamer>();
        streamer->size = 256LL * 1024 * 1024;
        _server->define(QStringLiteral("/big"), XWebServlet::fromMethod([streamer](auto, std::shared_ptr<HttpResponse> r) {
                            return stream(streamer, r);
                        }));
        const quint16 number = port();
        RawClient slow(number);
        slow.setReading(false); // holds the response back
        slow.send(test::get("/big"));
        QVERIFY(test::waitUntil([&] { return streamer->written > 0; }, kWait));
        _server->removePort(_port);
        QVERIFY(_server->boundServers().isEmpty());
        QVERIFY(test::waitUntil([&] { return streamer->finished; }, kWait));
        QVERIFY(streamer->failure);
        QVERIFY(streamer->written < streamer->size);
        QVERIFY(test::waitUntil([&] { return slow.closed; }, kWait));
        // Nobody listens there any more, and the port can be bound again.
        RawClient refused(number);
        QVERIFY(test::waitUntil([&] { return refused.closed; }, kWait));
        QVERIFY(!refused.connected);
        auto again = test::run(_server->addPort(number, QHostAddress(QHostAddress::LocalHost)));
        QCOMPARE(again->port(), number);
        QCOMPARE(getOne(number, "/download").status, 200);
        // A server that is not in the list is left alone.
        auto stranger = std::make_shared<HttpServer>();
        QVERIFY(stranger->listen(QHostAddress::LocalHost, 0));
        _server->removePort(stranger);
        QVERIFY(stranger->isListening());
    }

    void keepAlivePipeliningAndConnectionClose() {
        // A pipelined burst on one connection: answered in order.
        RawClient client(port());
        QByteArray burst;
        for (int i = 0; i < 50; ++i) burst += test::get("/download?n=" + QByteArray::number(i));
        burst += test::get("/download?n=last", "Connection: close\r\n");
        client.send(burst);
        QVERIFY(test::waitUntil([&] { return client.closed; }, kWait));
        const auto responses = client.responses();
        QCOMPARE(responses.size(), 51);
        for (int i = 0; i < 50; ++i) QCOMPARE(responses[i].body, "GET /download?n=" + QByteArray::number(i) + "|");
        QCOMPARE(responses.last().header("Connection").value_or(""), QByteArray("close"));

        // HTTP/1.0 without keep-alive: closed after the answer.
        const auto old = exchange(port(), "GET /download HTTP/1.0\r\n\r\n");
        QCOMPARE(old.size(), 1);
        QCOMPARE(old[0].status, 200);

        // Keep-alive: two requests one after the other on the same connection.
        RawClient kept(port());
        kept.send(test::get("/download?first"));
        QVERIFY(test::waitUntil([&] { return kept.responses().size() == 1; }, kWait));
        kept.send(test::get("/download?second"));
        QVERIFY(test::waitUntil([&] { return kept.responses().size() == 2; }, kWait));
        QVERIFY(!kept.closed);
        // ... until it idles past the idle time-out.
        QVERIFY(test::waitUntil([&] { return kept.closed; }, kWait));
    }

    void aBodyWithoutLengthEndsWithTheConnection() {
        _server->define(QStringLiteral("/unsized"), XWebServlet::fromMethod([](auto, std::shared_ptr<HttpResponse> r) -> QCoro::Task<> {
                            co_await r->write("part one,");
                            co_await r->write("part two");
                        }));
        RawClient client(port());
        client.send(test::get("/unsized"));
        QVERIFY(test::waitUntil([&] { return client.closed; }, kWait));
        const auto r = client.responses();
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].body, QByteArray("part one,part two"));
        QVERIFY(!r[0].header("Content-Length"));
        QCOMPARE(r[0].header("Connection").value_or(""), QByteArray("close"));
    }

    void aResponseClosedShortIsCutOff() {
        std::exception_ptr closeFailure;
        _server->define(QStringLiteral("/short"), XWebServlet::fromMethod([&](auto, std::shared_ptr<HttpResponse> r) -> QCoro::Task<> {
                            r->setContentLength(100);
                            co_await r->write(QByteArray(40, 'x'));
                            try {
                                co_await r->close();
                            } catch (...) {
                                closeFailure = std::current_exception();
                            }
                        }));
        RawClient client(port());
        client.send(test::get("/short"));
        QVERIFY(test::waitUntil([&] { return client.closed; }, kWait));
        QVERIFY(closeFailure);
        QVERIFY_THROWS_EXCEPTION(HttpResponseError, std::rethrow_exception(closeFailure));
        bool malformed = false;
        QVERIFY(client.responses(&malformed).isEmpty()); // 40 of 100 bytes: no complete response
        QCOMPARE(client.received.right(40), QByteArray(40, 'x'));
    }

    void hostileClientsGetTheirAnswerAndOthersAreServed_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status"); // 0: dropped without an answer
        QTest::addColumn<int>("answered"); // complete responses before the close
        QTest::newRow("oversized headers") << ("GET /download HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n") << 431 << 1;
        QTest::newRow("oversized request line") << ("GET /download?" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n") << 431 << 1;
        QTest::newRow("many small headers") << ("GET / HTTP/1.1\r\n" + QByteArray("a: b\r\n").repeated(3000) + "\r\n") << 431 << 1;
        QTest::newRow("bad request line") << QByteArray("GARBAGE\r\n\r\n") << 400 << 1;
        QTest::newRow("bad version") << QByteArray("GET / HTTP/9.9\r\n\r\n") << 400 << 1;
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff\r\n\r\n", 8) << 400 << 1;
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nNoColon\r\n\r\n") << 400 << 1;
        QTest::newRow("bad content length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n") << 400 << 1;
        QTest::newRow("content length and chunked") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n") << 400 << 1;
        QTest::newRow("announced body too large") << QByteArray("POST /download HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n") << 413 << 1;
        QTest::newRow("chunked body too large") << ("POST /download HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray("4000\r\n" + QByteArray(0x4000, 'b') + "\r\n").repeated(5)) << 413 << 1;
        QTest::newRow("body larger than announced") << QByteArray("POST /download HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdefgh\r\n\r\n") << 400 << 2;
        QTest::newRow("request that never ends") << QByteArray("GET /download HTTP/1.1\r\nHost: x\r\n") << 408 << 1;
        QTest::newRow("body that never ends") << QByteArray("POST /download HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc") << 408 << 1;
    }
    void hostileClientsGetTheirAnswerAndOthersAreServed() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(int, answered);
        // A good keep-alive client is connected throughout.
        RawClient good(port());
        good.send(test::get("/download?before"));
        QVERIFY(test::waitUntil([&] { return good.responses().size() == 1; }, kWait));

        RawClient hostile(port());
        hostile.send(bytes);
        QVERIFY(test::waitUntil([&] { return hostile.closed; }, kWait));
        const auto responses = hostile.responses();
        QCOMPARE(responses.size(), answered);
        QCOMPARE(responses.last().status, status);
        QCOMPARE(responses.last().header("Connection").value_or(""), QByteArray("close"));
        if (answered == 2) QCOMPARE(responses.first().body, QByteArray("POST /download|abc"));

        good.send(test::get("/download?after"));
        QVERIFY(test::waitUntil([&] { return good.responses().size() == 2; }, kWait));
        QCOMPARE(good.responses().last().body, QByteArray("GET /download?after|"));
        QVERIFY(!good.closed);
        QCOMPARE(getOne(port(), "/download").status, 200);
    }

    void aSlowLorisIsDroppedAndAClientClosingMidRequestIsForgotten() {
        RawClient loris(port());
        QVERIFY(test::waitUntil([&] { return loris.connected; }, kWait));
        const QByteArray request = test::get("/download");
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        // One byte every 100 ms: the whole request would take over 3 s.
        while (!loris.closed && sent < request.size() && clock.elapsed() < kWait) {
            loris.send(request.mid(sent++, 1));
            QTest::qWait(100);
        }
        QVERIFY(loris.closed);
        QVERIFY(sent < request.size());
        QCOMPARE(loris.responses().value(0).status, 408);

        {
            RawClient quitter(port());
            quitter.send("POST /download HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
            QVERIFY(test::waitUntil([&] { return quitter.connected; }, kWait));
            QTest::qWait(50);
            quitter.socket.abort();
        }
        QVERIFY(test::waitUntil([&] { return _port->connectionCount() == 0; }, kWait));
        QCOMPARE(getOne(port(), "/download").status, 200);
    }

    void aStreamedBodyIsHeldBackByASlowReader() {
        auto streamer = std::make_shared<Streamer>();
        streamer->size = 96LL * 1024 * 1024;
        _server->define(QStringLiteral("/big"), XWebServlet::fromMethod([streamer](auto, std::shared_ptr<HttpResponse> r) {
                            return stream(streamer, r);
                        }));
        // The stall time-out is long here: the reader pauses on purpose.
        HttpLimits patient = shortLimits();
        patient.writeStallTimeout = std::chrono::milliseconds(30000);
        _server->setHttpLimits(patient);
        auto patientPort = test::run(_server->addPort(0, QHostAddress(QHostAddress::LocalHost)));
        RawClient client(patientPort->port());
        client.socket.setReadBufferSize(64 * 1024);
        client.setReading(false);
        client.send(test::get("/big", "Connection: close\r\n"));
        QVERIFY(test::waitUntil([&] { return streamer->written > 0; }, kWait));
        // The writer comes to a stop: nothing more for 300 ms in a row.
        qint64 heldAt = -1;
        QElapsedTimer still;
        QVERIFY(test::waitUntil([&] {
            if (streamer->written != heldAt) {
                heldAt = streamer->written;
                still.start();
            }
            return still.elapsed() >= 300;
        }, kWait));
        QVERIFY(!streamer->finished);
        QVERIFY2(heldAt < 32LL * 1024 * 1024, qPrintable(QString::number(heldAt)));

        // Reading it all, piece by piece, without keeping it.
        qint64 got = 0;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QCryptographicHash expected(QCryptographicHash::Sha256);
        QByteArray head;
        client.reading = false;
        QObject::connect(&client.socket, &QTcpSocket::readyRead, &client.socket, [&] {
            QByteArray bytes = client.socket.readAll();
            if (head.isEmpty() || !head.contains("\r\n\r\n")) {
                head += bytes;
                const qsizetype end = head.indexOf("\r\n\r\n");
                if (end < 0) return;
                bytes = head.mid(end + 4);
                head = head.left(end + 4);
            }
            got += bytes.size();
            hash.addData(bytes);
        });
        client.socket.setReadBufferSize(0);
        client.socket.readyRead();
        QVERIFY(test::waitUntil([&] { return client.closed && streamer->finished; }, 60000));
        QVERIFY(!streamer->failure);
        QCOMPARE(got, streamer->size);
        for (qint64 at = 0; at < streamer->size; at += 256 * 1024) expected.addData(pattern(at, 256 * 1024));
        QCOMPARE(hash.result(), expected.result());
        QVERIFY(head.contains("Content-Length: 100663296"));
    }

    void aReaderThatStopsOrLeavesIsNoticed() {
        auto stalled = std::make_shared<Streamer>();
        stalled->size = 256LL * 1024 * 1024;
        auto left = std::make_shared<Streamer>();
        left->size = 256LL * 1024 * 1024;
        _server->define(QStringLiteral("/stalled"), XWebServlet::fromMethod([stalled](auto, std::shared_ptr<HttpResponse> r) {
                            return stream(stalled, r);
                        }));
        _server->define(QStringLiteral("/left"), XWebServlet::fromMethod([left](auto, std::shared_ptr<HttpResponse> r) {
                            return stream(left, r);
                        }));
        // Stops reading: dropped after the stall time-out.
        RawClient stopper(port());
        stopper.socket.setReadBufferSize(64 * 1024);
        stopper.setReading(false);
        stopper.send(test::get("/stalled"));
        // Reads a little, then closes.
        RawClient leaver(port());
        leaver.send(test::get("/left"));
        QVERIFY(test::waitUntil([&] { return leaver.received.size() > 1024 * 1024; }, kWait));
        leaver.socket.abort();

        QVERIFY(test::waitUntil([&] { return stalled->finished && left->finished; }, kWait));
        QVERIFY_THROWS_EXCEPTION(HttpClientGone, std::rethrow_exception(stalled->failure));
        QVERIFY_THROWS_EXCEPTION(HttpClientGone, std::rethrow_exception(left->failure));
        QVERIFY(stalled->written < stalled->size);
        QVERIFY(left->written < left->size);
        QCOMPARE(getOne(port(), "/download").status, 200);
    }

    void connectionsBeyondTheLimitAreClosed() {
        HttpLimits few = shortLimits();
        few.maxConnections = 3;
        _server->setHttpLimits(few);
        auto limited = test::run(_server->addPort(0, QHostAddress(QHostAddress::LocalHost)));
        std::vector<std::unique_ptr<RawClient>> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(std::make_unique<RawClient>(limited->port()));
            QVERIFY(test::waitUntil([&] { return limited->connectionCount() == i + 1; }, kWait));
        }
        RawClient extra(limited->port());
        QVERIFY(test::waitUntil([&] { return extra.closed; }, kWait));
        QVERIFY(extra.received.isEmpty());
        for (auto &client : open) {
            client->send(test::get("/download?still"));
            QVERIFY(test::waitUntil([&] { return client->responses().size() == 1; }, kWait));
            QVERIFY(!client->closed);
        }
        open.clear();
        QVERIFY(test::waitUntil([&] { return limited->connectionCount() == 0; }, kWait));
        QCOMPARE(getOne(limited->port(), "/download").status, 200);
    }

    void aRealClientIsServed() {
        QNetworkAccessManager client;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/download?recordid=A%20B").arg(port())));
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        QVERIFY(test::waitUntil([&] { return reply->isFinished(); }, kWait));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("GET /download?recordid=A%20B|"));
    }
};

QTEST_GUILESS_MAIN(XWebServerTest)
#include "test_x_web_server.moc"
