// The frame reader in a program without an application object (the phone
// simulator, the fuzz targets): frames are delivered before `read` returns,
// and a listener may still drop the reader from any of its callbacks.
// Run under the sanitizers, this is what catches a reader that touches
// itself after its owner destroyed it.
#include "app/transfer/socket/reader.h"
#include "app/transfer/socket/socket_message_packet.h"

#include <QCoreApplication>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

QByteArray frameBytes(quint8 version, quint8 type, const QByteArray &body) {
    QByteArray out;
    out.append(char(version));
    out.append(char(type));
    const quint32 n = quint32(body.size());
    for (int i = 0; i < 4; ++i) {
        out.append(char((n >> (8 * i)) & 0xFF));
    }
    return out + body;
}

QByteArray tooLongHeader() { return QByteArray::fromHex("0101FFFFFFFF"); }

QStringList logged;
void keepMessages(QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; }

} // namespace

class TestFrameReaderWithoutLoop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(!QCoreApplication::instance()); }

    void framesArriveInsideRead() {
        auto reader = Reader::fromMode();
        std::vector<QByteArray> seen;
        bool ended = false;
        reader->stream().listen([&](const SocketMessagePacket &p) { seen.push_back(p.data()); }, {},
                                [&] { ended = true; });
        reader->read(frameBytes(1, 1, "1") + frameBytes(1, 0, {}) + frameBytes(1, 1, "2").left(4));
        QCOMPARE(seen, (std::vector<QByteArray>{"1", ""}));
        reader->read(frameBytes(1, 1, "2").mid(4));
        QCOMPARE(seen, (std::vector<QByteArray>{"1", "", "2"}));
        QVERIFY(!ended);
        reader->close();
        QVERIFY(ended);
    }

    // The owner drops the reader from each kind of callback, with more input
    // of the same read still waiting.
    void listenerMayDropTheReaderFromItsCallback_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("dropOn"); // 0 a frame, 1 the error, 2 the end after close
        QTest::addColumn<int>("framesSeen");
        QTest::newRow("on the first of three frames")
            << (frameBytes(1, 1, "1") + frameBytes(1, 1, "2") + frameBytes(1, 0, {})) << 0 << 1;
        QTest::newRow("on a frame followed by a partial one") << (frameBytes(1, 1, "1") + frameBytes(1, 1, "22").left(7))
                                                              << 0 << 1;
        QTest::newRow("on the error of a too long frame") << (frameBytes(1, 1, "1") + tooLongHeader()) << 1 << 1;
        QTest::newRow("on the end") << frameBytes(1, 1, "1") << 2 << 1;
    }
    void listenerMayDropTheReaderFromItsCallback() {
        QFETCH(QByteArray, input);
        QFETCH(int, dropOn);
        QFETCH(int, framesSeen);
        auto reader = Reader::fromMode();
        int frames = 0;
        int errors = 0;
        int ends = 0;
        reader->stream().listen(
            [&](const SocketMessagePacket &) {
                ++frames;
                if (dropOn == 0) {
                    reader.reset();
                }
            },
            [&](std::exception_ptr) {
                ++errors;
                if (dropOn == 1) {
                    reader.reset();
                }
            },
            [&] {
                ++ends;
                if (dropOn == 2) {
                    reader.reset();
                }
            });
        reader->read(input);
        if (dropOn == 2) {
            QVERIFY(reader);
            reader->close();
        }
        QVERIFY(!reader);
        QCOMPARE(frames, framesSeen);
        QCOMPARE(errors, dropOn == 1 ? 1 : 0);
        // A reader dropped by its owner says nothing more, not even the end.
        QCOMPARE(ends, dropOn == 2 ? 1 : 0);
    }

    // The owner closes the reader from a frame's callback: the frames behind
    // it in the same read are never delivered.
    void listenerMayCloseTheReaderFromItsCallback() {
        auto reader = Reader::fromMode();
        std::vector<QByteArray> seen;
        int ends = 0;
        reader->stream().listen(
            [&](const SocketMessagePacket &p) {
                seen.push_back(p.data());
                reader->close();
            },
            {}, [&] { ++ends; });
        reader->read(frameBytes(1, 1, "1") + frameBytes(1, 1, "2") + frameBytes(1, 1, "3"));
        QCOMPARE(seen, std::vector<QByteArray>{"1"});
        QCOMPARE(ends, 1);
        reader->read(frameBytes(1, 1, "4"));
        QCOMPARE(seen, std::vector<QByteArray>{"1"});
    }

    // A listener that arrives late gets what waited, inside listen, and may
    // drop the reader there too.
    void lateListenerMayDropTheReader() {
        auto reader = Reader::fromMode();
        reader->read(frameBytes(1, 1, "1") + frameBytes(1, 1, "2"));
        int frames = 0;
        reader->stream().listen([&](const SocketMessagePacket &) {
            ++frames;
            reader.reset();
        });
        QVERIFY(!reader);
        QCOMPARE(frames, 1);
    }

    // Frames of an unexpected version are still delivered, and said once per
    // reader however many arrive: six-byte frames must not flood the log.
    void unexpectedVersionIsLoggedOncePerReader() {
        logged.clear();
        const auto previous = qInstallMessageHandler(keepMessages);
        auto first = Reader::fromMode();
        int frames = 0;
        first->stream().listen([&](const SocketMessagePacket &) { ++frames; });
        QByteArray input;
        for (int i = 0; i < 1000; ++i) {
            input += frameBytes(quint8(2 + i % 3), 0, {});
        }
        first->read(input);
        first->read(frameBytes(9, 1, "{}"));
        auto second = Reader::fromMode();
        second->stream().listen([&](const SocketMessagePacket &) { ++frames; });
        second->read(frameBytes(1, 0, {}) + frameBytes(7, 0, {}) + frameBytes(7, 0, {}));
        qInstallMessageHandler(previous);
        QCOMPARE(frames, 1004);
        QCOMPARE(logged, (QStringList{QStringLiteral("消息版本号错误（2）："), QStringLiteral("消息版本号错误（7）：")}));
    }
};

QTEST_APPLESS_MAIN(TestFrameReaderWithoutLoop)
#include "test_frame_reader_without_loop.moc"
