// Frames and links between the host's processes: messages cut from a byte
// stream however it arrives, malformed frames that end the connection, the
// call and reply messages, and a blocking request with its deadline.
#include "host/ipc/blocking_request.h"
#include "host/ipc/host_frame.h"
#include "host/ipc/host_link.h"
#include "host/ipc/host_message.h"

#include <QCborArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

using namespace host_ipc;

class HostIpcTest : public QObject {
    Q_OBJECT

private slots:
    void decoderCutsMessagesFromAnyChunking_data() {
        QTest::addColumn<int>("chunk");
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("3 bytes") << 3;
        QTest::newRow("all at once") << 100000;
    }
    void decoderCutsMessagesFromAnyChunking() {
        QFETCH(int, chunk);
        QCborMap a = makeCall(1, QStringLiteral("ch"), QStringLiteral("m"), QCborArray{1, QStringLiteral("x")});
        QCborMap b = makeReply(1, HostReply::success(QByteArray(5000, 'z')));
        const QByteArray stream = encodeFrame(a) + encodeFrame(b);
        FrameDecoder decoder;
        QList<QCborMap> out;
        for (qsizetype i = 0; i < stream.size(); i += chunk) {
            decoder.append(stream.mid(i, chunk));
            while (auto m = decoder.next()) out.append(*m);
        }
        QCOMPARE(out.size(), 2);
        QCOMPARE(out.at(0), a);
        QCOMPARE(out.at(1), b);
        QVERIFY(!decoder.failed());
        QCOMPARE(decoder.buffered(), 0);
    }

    void decoderFailsOnMalformedFrames_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray tooLong(4, '\0');
        qToBigEndian(quint32(kMaxFrameBytes + 1), tooLong.data());
        QTest::newRow("longer than allowed") << tooLong;
        const QByteArray notMap = QCborValue(QCborArray{1, 2}).toCbor();
        QByteArray frame(4, '\0');
        qToBigEndian(quint32(notMap.size()), frame.data());
        QTest::newRow("not a map") << frame + notMap;
        QByteArray garbage(4, '\0');
        qToBigEndian(quint32(3), garbage.data());
        QTest::newRow("not CBOR") << garbage + QByteArray("\xff\xff\xff", 3);
    }
    void decoderFailsOnMalformedFrames() {
        QFETCH(QByteArray, bytes);
        FrameDecoder decoder;
        decoder.append(bytes);
        QVERIFY(!decoder.next());
        QVERIFY(decoder.failed());
        // A good frame after a bad one is not read: the connection is done.
        decoder.append(encodeFrame(makeControl(QStringLiteral("close"))));
        QVERIFY(!decoder.next());
    }

    void repliesKeepTheirKind_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("success") << int(HostReply::Kind::Success);
        QTest::newRow("error") << int(HostReply::Kind::Error);
        QTest::newRow("not implemented") << int(HostReply::Kind::NotImplemented);
    }
    void repliesKeepTheirKind() {
        QFETCH(int, kind);
        HostReply reply;
        switch (HostReply::Kind(kind)) {
        case HostReply::Kind::Success: reply = HostReply::success(QCborArray{1.5, qint64(1) << 40}); break;
        case HostReply::Kind::Error: reply = HostReply::error(QStringLiteral("c"), QStringLiteral("m")); break;
        case HostReply::Kind::NotImplemented: reply = HostReply::notImplemented(); break;
        }
        const auto read = readReply(makeReply(42, reply));
        QVERIFY(read);
        QCOMPARE(read->first, quint64(42));
        QCOMPARE(int(read->second.kind), kind);
        QCOMPARE(read->second.value, reply.value);
        QCOMPARE(read->second.code, reply.code);
        QCOMPARE(read->second.message, reply.message);
        QVERIFY(!readCall(makeReply(42, reply)));
    }

    void callsNeedTheirFields() {
        QVERIFY(readCall(makeCall(7, QStringLiteral("c"), QStringLiteral("m"), QCborValue(nullptr))));
        QCborMap noMethod = makeCall(7, QStringLiteral("c"), QStringLiteral("m"), {});
        noMethod.insert(QStringLiteral("method"), 5);
        QVERIFY(!readCall(noMethod));
        QCborMap negative = makeCall(7, QStringLiteral("c"), QStringLiteral("m"), {});
        negative.insert(QStringLiteral("id"), -1);
        QVERIFY(!readCall(negative));
    }

    void linkCarriesMessagesBothWaysAndReportsTheEnd() {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        std::unique_ptr<HostLink> a(HostLink::fromDescriptor(pair[0]));
        std::unique_ptr<HostLink> b(HostLink::fromDescriptor(pair[1]));
        QVERIFY(a && b);
        QSignalSpy atB(b.get(), &HostLink::messageReceived);
        QSignalSpy atA(a.get(), &HostLink::messageReceived);
        const QCborMap big = makeCall(1, QStringLiteral("c"), QStringLiteral("m"), QByteArray(3 << 20, 'q'));
        a->send(big);
        a->send(makeControl(QStringLiteral("raise")));
        b->send(makeControl(QStringLiteral("close")));
        QTRY_COMPARE_WITH_TIMEOUT(atB.size(), 2, 10000);
        QCOMPARE(atB.at(0).at(0).value<QCborMap>(), big);
        QTRY_COMPARE_WITH_TIMEOUT(atA.size(), 1, 10000);
        QSignalSpy closedAtB(b.get(), &HostLink::closed);
        a.reset();
        QTRY_COMPARE_WITH_TIMEOUT(closedAtB.size(), 1, 10000);
        QVERIFY(!b->isOpen());
    }

    void linkDropsAPeerThatSendsGarbage() {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        std::unique_ptr<HostLink> link(HostLink::fromDescriptor(pair[0]));
        QSignalSpy closed(link.get(), &HostLink::closed);
        const char garbage[] = "\xff\xff\xff\xff-not-a-frame";
        QVERIFY(::write(pair[1], garbage, sizeof(garbage)) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
        ::close(pair[1]);
    }

    void descriptorThatIsNoSocketIsRefused() {
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        QVERIFY(!HostLink::fromDescriptor(pipeFds[0]));
        QVERIFY(!HostLink::fromDescriptor(-1));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }

    void blockingRequestGetsTheAnswer() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.sock"));
        // The server runs on its own thread: the request blocks this one.
        QThread thread;
        QLocalServer *server = new QLocalServer;
        QVERIFY(server->listen(path));
        server->moveToThread(&thread);
        connect(server, &QLocalServer::newConnection, server, [server] {
            QLocalSocket *s = server->nextPendingConnection();
            auto *link = new HostLink(s, server);
            connect(link, &HostLink::messageReceived, link, [link](const QCborMap &m) {
                QCborMap fields;
                fields.insert(QStringLiteral("ok"), true);
                fields.insert(QStringLiteral("echo"), m.value(QStringLiteral("words")));
                link->send(makeControl(QStringLiteral("ack"), fields));
            });
        });
        connect(&thread, &QThread::finished, server, &QObject::deleteLater);
        thread.start();
        QCborMap fields;
        fields.insert(QStringLiteral("words"), QCborArray{QStringLiteral("a")});
        const auto answer = blockingRequest(path, makeControl(QStringLiteral("start"), fields), std::chrono::seconds(5));
        thread.quit();
        thread.wait();
        QVERIFY(answer);
        QCOMPARE(typeOf(*answer), QStringLiteral("ack"));
        QCOMPARE(answer->value(QStringLiteral("echo")), QCborValue(QCborArray{QStringLiteral("a")}));
    }

    void blockingRequestGivesUpWithinItsDeadline() {
        QTemporaryDir dir;
        QVERIFY(!blockingRequest(dir.filePath(QStringLiteral("nobody.sock")), makeControl(QStringLiteral("raise")),
                                 std::chrono::seconds(1)));
        // A server that accepts but never answers.
        const QString path = dir.filePath(QStringLiteral("silent.sock"));
        QLocalServer silent;
        QVERIFY(silent.listen(path));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!blockingRequest(path, makeControl(QStringLiteral("raise")), std::chrono::milliseconds(300)));
        QVERIFY(timer.elapsed() < 5000);
    }
};

QTEST_GUILESS_MAIN(HostIpcTest)
#include "test_host_ipc.moc"
