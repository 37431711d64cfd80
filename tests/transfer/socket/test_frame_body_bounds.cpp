// Frame bodies at the reader's ceiling, of the shapes that used to freeze the
// event loop or blow up memory: one object of very many keys, very many
// empty elements, and the largest real message, a big shared folder. Each is
// read or refused quickly, and building it costs a small multiple of the
// body's size in memory.
#include "app/transfer/message/content_items_message.h"
#include "app/transfer/message/content_notify_message.h"
#include "app/transfer/message/json_read.h"
#include "app/transfer/socket/reader.h"
#include "app/transfer/socket/socket_message_packet.h"

#include "../heap_meter.h"
#include "../json_shapes.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

constexpr qsizetype ceiling = qsizetype(Reader::maxBodyLength);

// Generous: the reading takes well under a second in a normal build; the
// bound only has to tell linear from quadratic (tens of minutes) on a loaded
// machine under the sanitizers.
constexpr qint64 timeBoundMs = 60'000;

// Building a document may cost a few times the text (the old reader took
// about 26 times for an array of empty objects), and never more than a
// document at the value bound costs, whatever its length.
qint64 memoryBound(qsizetype bodySize) {
    return std::max<qint64>(8 * qint64(bodySize) + 16 * 1024 * 1024, 128 * qint64(JsonRead::maxValues));
}

enum class Outcome { object, refused };

QByteArray wrapped(const char *key, const QByteArray &value) { return "{\"" + QByteArray(key) + "\":" + value + "}"; }

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestFrameBodyBounds : public QObject {
    Q_OBJECT
private slots:
    void bodiesAreReadOrRefusedQuickly_data() {
        QTest::addColumn<int>("shape"); // made in the test, so the table does not hold them all at once
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("short keys at the ceiling (beyond the bound)") << 0 << Outcome::refused;
        QTest::newRow("long keys at the ceiling (within the bound)") << 1 << Outcome::object;
        QTest::newRow("empty objects at the ceiling") << 2 << Outcome::refused;
        QTest::newRow("empty arrays at the ceiling") << 3 << Outcome::refused;
        QTest::newRow("zeros at the ceiling") << 4 << Outcome::refused;
        QTest::newRow("empty objects up to the bound") << 5 << Outcome::object;
        QTest::newRow("empty objects one past the bound") << 6 << Outcome::refused;
        QTest::newRow("folder of 20,000 files") << 7 << Outcome::object;
        QTest::newRow("keys to empty objects at the ceiling") << 8 << Outcome::refused;
    }
    void bodiesAreReadOrRefusedQuickly() {
        QFETCH(int, shape);
        QFETCH(Outcome, outcome);
        // One value fewer than the bound: the outer object and its array.
        const qsizetype elements = qsizetype(JsonRead::maxValues) - 2;
        QByteArray body;
        long keys = 1; // of the read object, counted through every level
        switch (shape) {
        case 0: body = json_shapes::manyKeys(ceiling); break;
        case 1:
            body = json_shapes::manyKeys(ceiling, "key-of-a-longer-name-");
            keys = json_shapes::keyCount(body);
            break;
        case 2: body = wrapped("a", json_shapes::manyElements(ceiling - 8)); break;
        case 3: body = wrapped("a", json_shapes::manyElements(ceiling - 8, "[]")); break;
        case 4: body = wrapped("a", json_shapes::manyElements(ceiling - 8, "0")); break;
        case 5: body = wrapped("a", json_shapes::manyElements(3 * elements + 1)); break;
        case 6: body = wrapped("a", json_shapes::manyElements(3 * elements + 4)); break;
        case 8: body = json_shapes::manyKeys(ceiling, "k", "{}"); break;
        default: {
            const Json folder = json_shapes::folderMessage(20000);
            body = QByteArray::fromStdString(folder.dump());
            keys = json_shapes::countKeys(folder);
        }
        }
        QVERIFY(body.size() <= ceiling);
        const SocketMessagePacket packet(1, quint32(body.size()), body);

        heap_meter::resetPeak();
        const qint64 before = heap_meter::current();
        QElapsedTimer clock;
        clock.start();
        std::optional<Json> decoded;
        bool refused = false;
        try {
            decoded = packet.decode();
        } catch (const JsonLimitError &e) {
            refused = true;
            QCOMPARE(e.limit(), JsonRead::maxValues);
        }
        const qint64 elapsed = clock.elapsed();
        const qint64 peak = heap_meter::peak() - before;
        qInfo("%lld KiB read in %lld ms, peak %lld KiB built", qint64(body.size()) / 1024, elapsed, peak / 1024);

        QCOMPARE(refused, outcome == Outcome::refused);
        if (outcome == Outcome::object) {
            QVERIFY(decoded && decoded->is_object());
            QCOMPARE(json_shapes::countKeys(*decoded), keys);
        }
        QVERIFY2(elapsed < timeBoundMs, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
        QVERIFY2(peak < memoryBound(body.size()),
                 qPrintable(QStringLiteral("peak %1 MiB for a body of %2 MiB")
                                .arg(double(peak) / (1 << 20), 0, 'f', 1)
                                .arg(double(body.size()) / (1 << 20), 0, 'f', 1)));
    }

    // The folder that the phone shares is not only parsed but read into
    // records, in time and memory of the same order.
    void largeFolderIsReadIntoRecords() {
        const QByteArray body = QByteArray::fromStdString(json_shapes::folderMessage(20000).dump());
        QElapsedTimer clock;
        clock.start();
        const auto message = ContentNotifyMessage::fromJson(SocketMessagePacket(1, quint32(body.size()), body).decode().value());
        QVERIFY2(clock.elapsed() < timeBoundMs, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
        QCOMPARE(message.collection().records.size(), size_t(1));
        const auto &tree = *message.collection().records[0].collection.tree;
        long files = 0;
        for (const auto &sub : *tree.children) {
            files += long(sub.children->size());
        }
        QCOMPARE(files, 20000L);
    }

    // The same parse runs on a "message" payload that travels as a text: the
    // frame itself is small in values, its payload is not.
    void payloadTextIsBoundedToo_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty objects") << json_shapes::manyElements(ceiling - 1024);
        // Its quotes are escaped in the frame's text, which makes it a
        // sixth longer.
        QTest::newRow("short keys") << json_shapes::manyKeys(ceiling / 100 * 85);
    }
    void payloadTextIsBoundedToo() {
        QFETCH(QByteArray, payload);
        Json frameObject = {{"msg_ver", 1},          {"version", "1"}, {"msg_type", "content_items"},
                            {"msg_id", "M"},         {"packet_id", "M"}, {"from", "u.phone"},
                            {"to", "u.pc"},          {"packet_type", "message"},
                            {"subject", "notify"},   {"message", payload.toStdString()}};
        const QByteArray body = QByteArray::fromStdString(frameObject.dump());
        QVERIFY(body.size() <= ceiling);
        frameObject = nullptr;

        heap_meter::resetPeak();
        const qint64 before = heap_meter::current();
        QElapsedTimer clock;
        clock.start();
        const Json decoded = SocketMessagePacket(1, quint32(body.size()), body).decode().value();
        QVERIFY_THROWS_EXCEPTION(JsonLimitError, ContentItemsMessage::fromJson(decoded));
        const qint64 elapsed = clock.elapsed();
        const qint64 peak = heap_meter::peak() - before;
        QVERIFY2(elapsed < timeBoundMs, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
        QVERIFY2(peak < memoryBound(body.size()), qPrintable(QStringLiteral("peak %1 MiB").arg(peak >> 20)));
    }

    // A refused payload is an unreadable message like any other.
    void limitErrorIsAFormatError() {
        const QByteArray text = json_shapes::manyElements(3 * qsizetype(JsonRead::maxValues) + 16);
        QVERIFY_THROWS_EXCEPTION(MessageFormatError, JsonRead::payload(Json(text.toStdString()), "message"));
        QVERIFY_THROWS_EXCEPTION(JsonLimitError, JsonRead::parseText(std::string_view(text.constData(), text.size())));
    }
};

QTEST_GUILESS_MAIN(TestFrameBodyBounds)
#include "test_frame_body_bounds.moc"
