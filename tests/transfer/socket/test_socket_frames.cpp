// The control link's frames: the exact bytes we write, and the reader that
// cuts a byte stream back into frames however it was split.
#include "app/transfer/socket/reader.h"
#include "app/transfer/socket/socket_message_packet.h"
#include "../json_literal.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

struct Seen {
    int type;
    quint32 length;
    QByteArray data;
    bool operator==(const Seen &) const = default;
};

// Everything a listener hears from one reader.
struct Recorder {
    std::vector<Seen> frames;
    std::vector<std::exception_ptr> errors;
    int ends = 0;

    FrameSubscription attach(Reader &reader) {
        return reader.stream().listen([this](const SocketMessagePacket &p) {
            frames.push_back({p.type(), p.length(), p.data()});
        },
                                      [this](std::exception_ptr e) { errors.push_back(e); }, [this] { ++ends; });
    }
};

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

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A stream of varied frames: heartbeats, bodies of many sizes (some longer
// than a typical socket read), an unknown type and an odd version.
QByteArray sampleStream(std::vector<Seen> *expected) {
    QByteArray all;
    auto add = [&](quint8 version, quint8 type, const QByteArray &body) {
        all += frameBytes(version, type, body);
        expected->push_back({type, quint32(body.size()), body});
    };
    add(1, 0, {});
    add(1, 1, jtext("{'msg_type':'user_presence','from':'a'}"));
    add(1, 1, QByteArray(300, 'x'));
    add(1, 0, {});
    add(1, 7, "??");
    add(1, 1, QByteArray(70000, 'y'));
    add(1, 1, "{}");
    return all;
}

} // namespace

class TestSocketFrames : public QObject {
    Q_OBJECT
private slots:
    void writesExactBytes_data() {
        QTest::addColumn<QByteArray>("json"); // empty: no object at all
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("heartbeat") << QByteArray() << hex("010000000000");
        QTest::newRow("null is a heartbeat") << QByteArray("null") << hex("010000000000");
        QTest::newRow("empty object") << QByteArray("{}") << hex("0101020000007B7D");
        QTest::newRow("keys keep their order")
            << jtext("{'z':1,'a':'b'}") << frameBytes(1, 1, jtext("{'z':1,'a':'b'}"));
        QTest::newRow("non-ASCII text is UTF-8")
            << jtext("{'n':'\\u00e9'}") << frameBytes(1, 1, "{\"n\":\"\xC3\xA9\"}");
    }
    void writesExactBytes() {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        if (json.isEmpty()) {
            QCOMPARE(SocketMessagePacket::packetData(), expected);
        } else {
            Json object = Json::parse(json.toStdString());
            QCOMPARE(SocketMessagePacket::packetData(&object), expected);
        }
    }

    void lengthIsLittleEndian() {
        // {"p":"..."} of exactly 300 bytes.
        Json object = {{"p", std::string(292, 'q')}};
        const QByteArray frame = SocketMessagePacket::packetData(&object);
        QCOMPARE(frame.size(), 306);
        QCOMPARE(frame.mid(2, 4), hex("2C010000"));
    }

    void nestedMessageTravelsAsText_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expectedBody");
        QTest::newRow("object") << jtext("{'t':'x','message':{'a':1}}")
                                << jtext("{'t':'x','message':'{\\'a\\':1}'}");
        QTest::newRow("array") << jtext("{'message':[1,{'b':'c'}]}")
                               << jtext("{'message':'[1,{\\'b\\':\\'c\\'}]'}");
        QTest::newRow("number") << jtext("{'message':5}") << jtext("{'message':'5'}");
        QTest::newRow("text unchanged") << jtext("{'message':'{\\'a\\':1}'}")
                                        << jtext("{'message':'{\\'a\\':1}'}");
        QTest::newRow("null unchanged") << jtext("{'message':null}") << jtext("{'message':null}");
        QTest::newRow("only the top-level key") << jtext("{'x':{'message':{'a':1}}}")
                                                << jtext("{'x':{'message':{'a':1}}}");
    }
    void nestedMessageTravelsAsText() {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expectedBody);
        Json object = Json::parse(json.toStdString());
        const QByteArray frame = SocketMessagePacket::packetData(&object);
        QCOMPARE(frame.mid(6), expectedBody);
        // The caller's object now holds what went out.
        QCOMPARE(QByteArray::fromStdString(object.dump()), expectedBody);
    }

    void rejectsNonObjects() {
        Json list = Json::array({1, 2});
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SocketMessagePacket::packetData(&list));
    }

    void decodesBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("isObject");
        QTest::newRow("object") << jtext("{'a':[1,2],'b':'\\u00e9'}") << true;
        QTest::newRow("object with blanks") << QByteArray(" \n{ \"a\" : 1 }\t") << true;
        QTest::newRow("empty body") << QByteArray() << false;
        QTest::newRow("array") << QByteArray("[1]") << false;
        QTest::newRow("number") << QByteArray("12") << false;
        QTest::newRow("string") << jtext("'{}'") << false;
        QTest::newRow("not JSON") << QByteArray("{a:1}") << false;
        QTest::newRow("trailing garbage") << QByteArray("{}x") << false;
        QTest::newRow("two objects") << QByteArray("{}{}") << false;
        QTest::newRow("invalid UTF-8 in a string") << QByteArray("{\"a\":\"\xC3\x28\"}") << false;
        QTest::newRow("overlong UTF-8") << QByteArray("{\"a\":\"\xC0\xAF\"}") << false;
        QTest::newRow("encoded surrogate") << QByteArray("{\"a\":\"\xED\xA0\x80\"}") << false;
        QTest::newRow("truncated UTF-8") << QByteArray("{\"a\":\"\xE2\x82\"}") << false;
        QTest::newRow("nested far too deep")
            << (QByteArray("{\"a\":") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}") << false;
        QTest::newRow("nested deeply but within bounds")
            << (QByteArray("{\"a\":") + QByteArray(200, '[') + QByteArray(200, ']') + "}") << true;
        QTest::newRow("brackets inside strings do not nest")
            << (QByteArray("{\"a\":\"") + QByteArray(100000, '[') + "\"}") << true;
        // An escaped quote does not end the string; an escaped backslash
        // before a quote does not keep it open.
        QTest::newRow("brackets after an escaped quote are still inside the string")
            << (QByteArray("{\"a\":\"\\\"") + QByteArray(100000, '[') + "\"}") << true;
        QTest::newRow("brackets after an escaped backslash and a quote nest")
            << (QByteArray("{\"a\":\"\\\\\",\"b\":") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}")
            << false;
    }
    void decodesBodies() {
        QFETCH(QByteArray, body);
        QFETCH(bool, isObject);
        const SocketMessagePacket packet(1, quint32(body.size()), body);
        const auto decoded = packet.decode();
        QCOMPARE(decoded.has_value(), isObject);
        if (isObject) {
            QVERIFY(decoded->is_object());
        }
    }

    void roundTripThroughTheReader() {
        Json object = {{"msg_type", "content_items"}, {"message", Json::array({Json{{"id", "1"}}})}, {"n", 2.5}};
        const Json sent = [&] {
            Json copy = object;
            SocketMessagePacket::packetData(&copy);
            return copy;
        }();
        auto reader = Reader::fromMode();
        Recorder rec;
        rec.attach(*reader);
        reader->read(SocketMessagePacket::packetData(&object));
        reader->read(SocketMessagePacket::packetData());
        QTRY_COMPARE(rec.frames.size(), size_t(2));
        const SocketMessagePacket first(rec.frames[0].type, rec.frames[0].length, rec.frames[0].data);
        QCOMPARE(first.type(), 1);
        QCOMPARE(first.decode().value(), sent);
        // The heartbeat comes back as type 0, length 0, no body, no object.
        QCOMPARE(rec.frames[1], (Seen{0, 0, {}}));
        QVERIFY(!SocketMessagePacket(0, 0, {}).decode());
        QVERIFY(!SocketMessagePacket(1, 0, {}).decode());
    }

    // However the bytes are split into reads, the same frames come out.
    void framesDoNotDependOnHowBytesAreSplit_data() {
        QTest::addColumn<int>("mode"); // 0 whole, 1 byte by byte, 2.. random splits (seed)
        QTest::newRow("all in one read") << 0;
        QTest::newRow("byte by byte") << 1;
        for (int seed = 2; seed < 12; ++seed) {
            QTest::newRow(qPrintable(QStringLiteral("random splits %1").arg(seed))) << seed;
        }
    }
    void framesDoNotDependOnHowBytesAreSplit() {
        QFETCH(int, mode);
        std::vector<Seen> expected;
        const QByteArray all = sampleStream(&expected);
        auto reader = Reader::fromMode();
        Recorder rec;
        rec.attach(*reader);
        if (mode == 0) {
            reader->read(all);
        } else if (mode == 1) {
            for (char c : all) {
                reader->read(QByteArray(1, c));
            }
        } else {
            QRandomGenerator rng{quint32(mode)};
            qsizetype at = 0;
            while (at < all.size()) {
                // Mostly small pieces, now and then a large one.
                const qsizetype n = rng.bounded(10) == 0 ? rng.bounded(1, 100000) : rng.bounded(1, 12);
                reader->read(all.mid(at, n));
                at += n;
            }
        }
        QTRY_COMPARE(rec.frames.size(), expected.size());
        QCOMPARE(rec.frames, expected);
        QVERIFY(rec.errors.empty());
        QCOMPARE(rec.ends, 0);
    }

    void heartbeatSplitOverSixReads() {
        auto reader = Reader::fromMode();
        Recorder rec;
        rec.attach(*reader);
        const QByteArray hb = SocketMessagePacket::packetData();
        for (int i = 0; i < 5; ++i) {
            reader->read(hb.mid(i, 1));
        }
        QTest::qWait(20); // give a wrongly emitted partial frame the chance to show
        QVERIFY(rec.frames.empty());
        reader->read(hb.mid(5, 1));
        QTRY_COMPARE(rec.frames.size(), size_t(1));
        QCOMPARE(rec.frames[0], (Seen{0, 0, {}}));
    }

    void partialFrameIsNeverEmitted() {
        auto reader = Reader::fromMode();
        Recorder rec;
        rec.attach(*reader);
        const QByteArray whole = frameBytes(1, 1, jtext("{'a':1}"));
        reader->read(frameBytes(1, 1, "{}") + whole.left(whole.size() - 1));
        QTRY_COMPARE(rec.frames.size(), size_t(1));
        QTest::qWait(20);
        QCOMPARE(rec.frames.size(), size_t(1));
        reader->close();
        QTRY_COMPARE(rec.ends, 1);
        QCOMPARE(rec.frames.size(), size_t(1));
    }

    void framesArriveFromTheLoopNotInsideRead() {
        auto reader = Reader::fromMode();
        Recorder rec;
        rec.attach(*reader);
        reader->read(frameBytes(1, 1, "{}") + frameBytes(1, 0, {}));
        QVERIFY(rec.frames.empty());
        QTRY_COMPARE(rec.frames.size(), size_t(2));
    }

    void framesWaitForTheListener() {
        auto reader = Reader::fromMode();
        reader->read(frameBytes(1, 1, "{}"));
        QTest::qWait(10);
        Recorder rec;
        rec.attach(*reader);
        QTRY_COMPARE(rec.frames.size(), size_t(1));
    }

    void wrongVersionIsStillDelivered() {
        auto reader = Reader::fromMode();
        Recorder rec;
        rec.attach(*reader);
        QTest::ignoreMessage(QtInfoMsg, "消息版本号错误（2）：");
        reader->read(frameBytes(2, 1, "{}"));
        QTRY_COMPARE(rec.frames.size(), size_t(1));
        QCOMPARE(rec.frames[0].data, QByteArray("{}"));
    }

    void nothingAfterClose() {
        auto reader = Reader::fromMode();
        Recorder rec;
        rec.attach(*reader);
        // Frames already cut but not yet delivered are dropped by close too.
        reader->read(frameBytes(1, 1, "{}"));
        reader->close();
        reader->read(frameBytes(1, 1, "{}") + frameBytes(1, 0, {}));
        QTRY_COMPARE(rec.ends, 1);
        QTest::qWait(10);
        QVERIFY(rec.frames.empty());
        QCOMPARE(rec.ends, 1);
        reader->close(); // a second close changes nothing
        QTest::qWait(10);
        QCOMPARE(rec.ends, 1);
    }

    void listenerMayCloseOrDropTheReaderFromItsCallback() {
        {
            auto reader = Reader::fromMode();
            std::vector<QByteArray> seen;
            Reader *raw = reader.get();
            reader->stream().listen([&](const SocketMessagePacket &p) {
                seen.push_back(p.data());
                raw->close();
            });
            reader->read(frameBytes(1, 1, "1") + frameBytes(1, 1, "2") + frameBytes(1, 1, "3"));
            QTRY_COMPARE(seen.size(), size_t(1));
            QTest::qWait(10);
            QCOMPARE(seen, std::vector<QByteArray>{"1"});
        }
        {
            auto reader = Reader::fromMode();
            int seen = 0;
            bool ended = false;
            reader->stream().listen([&](const SocketMessagePacket &) {
                ++seen;
                reader.reset(); // the owner drops the reader while it delivers
            },
                                    {}, [&] { ended = true; });
            reader->read(frameBytes(1, 1, "1") + frameBytes(1, 1, "2"));
            QTRY_COMPARE(seen, 1);
            QTest::qWait(10);
            QCOMPARE(seen, 1);
            QVERIFY(!ended);
        }
    }

    void cancelledSubscriptionHearsNothing() {
        auto reader = Reader::fromMode();
        Recorder rec;
        FrameSubscription sub = rec.attach(*reader);
        QVERIFY(sub.isActive());
        reader->read(frameBytes(1, 1, "{}"));
        sub.cancel();
        QVERIFY(!sub.isActive());
        reader->close();
        QTest::qWait(20);
        QVERIFY(rec.frames.empty());
        QCOMPARE(rec.ends, 0);
    }

    // A listener that ends its own subscription from inside its callback
    // (it has seen the frame it waited for) must still be able to finish that
    // callback: its captures stay alive until the callback returns, and
    // are released afterwards.
    void listenerMayCancelItsOwnSubscriptionFromItsCallback() {
        struct Sentinel {
            bool *gone = nullptr;
            ~Sentinel() {
                if (gone) *gone = true;
            }
        };
        static bool sentinelGone;
        static bool goneInsideCallback;
        static int seen;
        sentinelGone = false;
        goneInsideCallback = false;
        seen = 0;

        auto reader = Reader::fromMode();
        FrameSubscription sub;
        FrameSubscription *subscription = &sub;
        auto sentinel = std::make_shared<Sentinel>();
        sentinel->gone = &sentinelGone;
        sub = reader->stream().listen([sentinel, subscription](const SocketMessagePacket &) {
            ++seen;
            subscription->cancel();
            // Only statics from here on: were the closure destroyed by the
            // cancel, its captures could not be read any more.
            goneInsideCallback = sentinelGone;
        });
        sentinel.reset();
        reader->read(frameBytes(1, 1, "1") + frameBytes(1, 1, "2"));
        QTRY_COMPARE(seen, 1);
        QVERIFY2(!goneInsideCallback, "the running callback was destroyed by its own cancel");
        QVERIFY2(sentinelGone, "the handlers of a cancelled subscription are released");
        QTest::qWait(10);
        QCOMPARE(seen, 1);
    }

    void onlyOneListener() {
        auto reader = Reader::fromMode();
        reader->stream().listen([](const SocketMessagePacket &) {});
        QVERIFY_THROWS_EXCEPTION(std::logic_error, reader->stream().listen([](const SocketMessagePacket &) {}));
    }

    // A header that announces more than the ceiling ends the stream with an
    // error at once: the reader neither waits for nor buffers the body.
    void tooLongFrameEndsTheStream_data() {
        QTest::addColumn<quint32>("announced");
        QTest::newRow("one past the ceiling") << quint32(Reader::maxBodyLength + 1);
        QTest::newRow("the largest length field") << quint32(0xFFFFFFFF);
    }
    void tooLongFrameEndsTheStream() {
        QFETCH(quint32, announced);
        auto reader = Reader::fromMode();
        Recorder rec;
        rec.attach(*reader);
        QByteArray header = hex("0101");
        for (int i = 0; i < 4; ++i) {
            header.append(char((announced >> (8 * i)) & 0xFF));
        }
        // A good frame first, then the oversized header with a little body.
        reader->read(frameBytes(1, 1, "{}") + header + QByteArray(100, 'z'));
        QTRY_COMPARE(rec.ends, 1);
        QCOMPARE(rec.frames.size(), size_t(1));
        QCOMPARE(rec.errors.size(), size_t(1));
        try {
            std::rethrow_exception(rec.errors[0]);
        } catch (const FrameTooLongError &e) {
            QCOMPARE(e.announcedLength(), announced);
            QCOMPARE(e.limit(), Reader::maxBodyLength);
            QVERIFY(QByteArray(e.what()).startsWith("frame too long"));
        }
        // Nothing more is taken after the error.
        reader->read(frameBytes(1, 1, "{}"));
        QTest::qWait(10);
        QCOMPARE(rec.frames.size(), size_t(1));
        QCOMPARE(rec.ends, 1);
    }

    void frameAtTheCeilingIsAccepted() {
        const QByteArray body = "\"" + QByteArray(Reader::maxBodyLength - 2, 'a') + "\"";
        QCOMPARE(quint32(body.size()), Reader::maxBodyLength);
        auto reader = Reader::fromMode();
        Recorder rec;
        rec.attach(*reader);
        const QByteArray frame = frameBytes(1, 1, body);
        for (qsizetype at = 0; at < frame.size(); at += 65536) {
            reader->read(frame.mid(at, 65536));
        }
        QTRY_COMPARE(rec.frames.size(), size_t(1));
        QCOMPARE(rec.frames[0].length, Reader::maxBodyLength);
        QVERIFY(rec.errors.empty());
    }
};

QTEST_GUILESS_MAIN(TestSocketFrames)
#include "test_socket_frames.moc"
