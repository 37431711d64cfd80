// The JSON text reader that every message reading goes through: whatever it
// accepts it reads exactly as nlohmann's own parser into an ordered document
// (values, integer and real kinds, key order, a repeated key's first place
// and last value), for small objects and for objects large enough to be
// looked up through an index.
#include "app/transfer/message/json_read.h"

#include <QRandomGenerator>
#include <QtTest>

#include <string>

using Json = nlohmann::ordered_json;

namespace {

// An object of `keys` members drawn from `names` names (so many repeat),
// with values of every kind, nested up to `depth` levels.
std::string randomObject(QRandomGenerator &rng, int keys, int names, int depth) {
    std::string out = "{";
    for (int i = 0; i < keys; ++i) {
        if (i) {
            out += ',';
        }
        out += "\"n" + std::to_string(rng.bounded(names)) + "\":";
        switch (rng.bounded(depth > 0 ? 8 : 6)) {
        case 0: out += (rng.bounded(2) ? "-" : "") + std::to_string(rng.generate64() >> rng.bounded(1, 64)); break;
        case 1: out += std::to_string(rng.generate64()); break;
        case 2: out += std::to_string(rng.generateDouble() * 1e6) + "e" + std::to_string(rng.bounded(-5, 5)); break;
        case 3: out += rng.bounded(2) ? "true" : "null"; break;
        case 4: out += "\"t\\u00e9\\\"" + std::to_string(i) + "\""; break;
        case 5: out += "[]"; break;
        case 6: out += randomObject(rng, rng.bounded(1, 40), rng.bounded(1, 30), depth - 1); break;
        default:
            out += "[" + randomObject(rng, rng.bounded(0, 5), 3, depth - 1) + ",1," +
                   randomObject(rng, rng.bounded(0, 30), 10, depth - 1) + "]";
        }
    }
    return out + "}";
}

} // namespace

class TestJsonRead : public QObject {
    Q_OBJECT
private slots:
    void readsLikeTheLibraryParser_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("scalars at the top") << QByteArray(" [1, -2, 3.0, -0, 1e2, 18446744073709551615, -9223372036854775808] ");
        QTest::newRow("a text at the top") << QByteArray("\"a\\u0000b\\ud83d\\ude00\"");
        QTest::newRow("key order") << QByteArray("{\"z\":1,\"a\":2,\"m\":{\"y\":[],\"b\":{}}}");
        QTest::newRow("repeated key in a small object") << QByteArray("{\"a\":1,\"b\":2,\"a\":{\"x\":3}}");
        QTest::newRow("repeated key replaces a container") << QByteArray("{\"a\":[1,{\"q\":2}],\"b\":2,\"a\":\"s\"}");
        QTest::newRow("empty key repeated") << QByteArray("{\"\":1,\"\":2}");
        // Past the size at which an object's keys are indexed.
        std::string big = "{";
        for (int i = 0; i < 300; ++i) {
            big += "\"k" + std::to_string(i % 120) + "\":" + std::to_string(i) + ",";
        }
        big += "\"k0\":\"last\"}";
        QTest::newRow("repeated keys in a large object") << QByteArray::fromStdString(big);
        // Keys that only differ after a long common part, and one that
        // holds a zero byte.
        std::string similar = "{";
        for (int i = 0; i < 100; ++i) {
            similar += "\"" + std::string(40, 'p') + std::to_string(i) + "\":" + std::to_string(i) + ",";
        }
        similar += "\"a\\u0000b\":1,\"a\\u0000c\":2,\"a\\u0000b\":3}";
        QTest::newRow("similar keys") << QByteArray::fromStdString(similar);
        QRandomGenerator rng(20240101);
        for (int i = 0; i < 40; ++i) {
            QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i)))
                << QByteArray::fromStdString(randomObject(rng, rng.bounded(1, 200), rng.bounded(1, 80), 3));
        }
    }
    void readsLikeTheLibraryParser() {
        QFETCH(QByteArray, text);
        const std::string_view view(text.constData(), std::size_t(text.size()));
        const Json expected = Json::parse(view);
        const auto read = JsonRead::parseText(view);
        QVERIFY(read);
        QCOMPARE(*read, expected);
        // Equal values could still differ in key order or number kinds.
        QCOMPARE(read->dump(), expected.dump());
    }

    void refusesWhatTheLibraryRefuses_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("  ");
        QTest::newRow("unclosed object") << QByteArray("{\"a\":1");
        QTest::newRow("key without value") << QByteArray("{\"a\"}");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("comment") << QByteArray("{} // x");
        QTest::newRow("two values") << QByteArray("1 2");
        QTest::newRow("number overflow") << QByteArray("[1e400]");
        QTest::newRow("lone surrogate escape") << QByteArray("\"\\ud800\"");
        QTest::newRow("control character in a text") << QByteArray("\"a\tb\"");
        QTest::newRow("single quotes") << QByteArray("{'a':1}");
        QTest::newRow("error after a large object")
            << (QByteArray("[{") + QByteArray("\"a\":1,").repeated(100) + "\"b\":2},]");
    }
    void refusesWhatTheLibraryRefuses() {
        QFETCH(QByteArray, text);
        const std::string_view view(text.constData(), std::size_t(text.size()));
        QVERIFY(!Json::accept(view));
        QVERIFY(!JsonRead::parseText(view));
    }

    // The bound counts every value, nested ones and those of repeated keys
    // included, and names itself in the error.
    void valueBound() {
        const std::size_t bound = JsonRead::maxValues;
        auto nulls = [](std::size_t n) {
            std::string out = "[";
            for (std::size_t i = 0; i < n; ++i) {
                out += i ? ",null" : "null";
            }
            return out + "]";
        };
        QVERIFY(JsonRead::parseText(nulls(bound - 1)));
        QVERIFY_THROWS_EXCEPTION(JsonLimitError, JsonRead::parseText(nulls(bound)));
        std::string repeated = "{";
        for (std::size_t i = 0; i < bound; ++i) {
            repeated += i ? ",\"a\":0" : "\"a\":0";
        }
        repeated += "}";
        try {
            JsonRead::parseText(repeated);
            QFAIL("a text of more values than the bound was read");
        } catch (const JsonLimitError &e) {
            QCOMPARE(e.limit(), bound);
            QVERIFY(QByteArray(e.what()).contains(QByteArray::number(qulonglong(bound))));
        }
    }
};

QTEST_GUILESS_MAIN(TestJsonRead)
#include "test_json_read.moc"
