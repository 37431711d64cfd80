// Time-based protocol ids: the text form, the version and variant bits, and
// uniqueness when ids are made faster than the clock ticks or the clock
// goes backwards.
#include "app/transfer/api/uuid.h"

#include <QRegularExpression>
#include <QtTest>

#include <set>
#include <thread>
#include <vector>

namespace {

struct Fields {
    std::uint64_t timestamp;
    std::uint16_t clockSequence;
    std::uint64_t node;
};

// Takes an id apart again (big-endian fields, RFC 4122 layout).
Fields fields(const std::array<std::uint8_t, 16> &b) {
    auto be = [&](int from, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 8) | b[std::size_t(from + i)];
        }
        return v;
    };
    const std::uint64_t timeLow = be(0, 4), timeMid = be(4, 2), timeHigh = be(6, 2) & 0x0FFF;
    return {(timeHigh << 48) | (timeMid << 32) | timeLow, std::uint16_t(be(8, 2) & 0x3FFF), be(10, 6)};
}

} // namespace

class TestUuid : public QObject {
    Q_OBJECT
private slots:
    void textForm() {
        static const QRegularExpression shape(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-1[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
        for (int i = 0; i < 1000; ++i) {
            const QString id = uuid();
            QCOMPARE(id.size(), 36);
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        }
    }

    void manyIdsInATightLoopAllDiffer() {
        std::set<QString> seen;
        const int n = 200000;
        for (int i = 0; i < n; ++i) {
            seen.insert(uuid());
        }
        QCOMPARE(int(seen.size()), n);
    }

    void idsFromSeveralThreadsDiffer() {
        std::vector<std::vector<QString>> made(4);
        std::vector<std::thread> threads;
        for (auto &out : made) {
            threads.emplace_back([&out] {
                for (int i = 0; i < 20000; ++i) {
                    out.push_back(uuid());
                }
            });
        }
        for (auto &t : threads) {
            t.join();
        }
        std::set<QString> all;
        for (const auto &out : made) {
            all.insert(out.begin(), out.end());
        }
        QCOMPARE(int(all.size()), 80000);
    }

    void sameTickGivesIncreasingTimestamps() {
        std::uint64_t tick = 0x01EE000000000000ULL;
        TimeUuidGenerator gen([tick] { return tick; });
        std::set<QString> seen;
        std::uint64_t last = 0;
        std::uint16_t sequence = 0;
        for (int i = 0; i < 10000; ++i) {
            const auto bytes = gen.nextBytes();
            const Fields f = fields(bytes);
            if (i == 0) {
                QCOMPARE(f.timestamp, tick);
                sequence = f.clockSequence;
            } else {
                QVERIFY(f.timestamp > last);
                QCOMPARE(f.clockSequence, sequence); // the sequence is kept for clock changes
            }
            last = f.timestamp;
            seen.insert(TimeUuidGenerator::format(bytes));
        }
        QCOMPARE(int(seen.size()), 10000);
    }

    void clockGoingBackwardsChangesTheClockSequence() {
        std::uint64_t now = 0x01EE000000100000ULL;
        TimeUuidGenerator gen([&now] { return now; });
        const Fields first = fields(gen.nextBytes());
        now -= 10'000'000; // one second back
        const Fields second = fields(gen.nextBytes());
        QCOMPARE(second.timestamp, now);
        QCOMPARE(second.clockSequence, std::uint16_t((first.clockSequence + 1) & 0x3FFF));
        now += 20'000'000;
        const Fields third = fields(gen.nextBytes());
        QCOMPARE(third.timestamp, now);
        QCOMPARE(third.clockSequence, second.clockSequence);
    }

    void nodeIsRandomNotAHardwareAddress() {
        TimeUuidGenerator a, b;
        const Fields fa = fields(a.nextBytes());
        const Fields fb = fields(b.nextBytes());
        // The multicast bit marks a node id that is not a network card's.
        QVERIFY((fa.node >> 40) & 0x01);
        QVERIFY((fb.node >> 40) & 0x01);
        QVERIFY(fa.node != fb.node);
        QCOMPARE(fields(a.nextBytes()).node, fa.node);
    }

    void timestampIsTheCurrentTime() {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Fields f = fields(TimeUuidGenerator().nextBytes());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const qint64 ms = qint64((f.timestamp - 0x01B21DD213814000ULL) / 10000);
        QVERIFY(ms >= before - 1 && ms <= after + 1);
    }

    void millisecondsSinceEpoch() {
        QVERIFY(!fromMillisecondsSinceEpoch(std::nullopt));
        const QDateTime start = fromMillisecondsSinceEpoch(0).value();
        QCOMPARE(start.toUTC(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(start.timeSpec(), Qt::LocalTime);
        QCOMPARE(fromMillisecondsSinceEpoch(-1500)->toMSecsSinceEpoch(), qint64(-1500));
        QVERIFY(fromMillisecondsSinceEpoch(8'640'000'000'000'000LL));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, fromMillisecondsSinceEpoch(8'640'000'000'000'001LL));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, fromMillisecondsSinceEpoch(-8'640'000'000'000'001LL));
    }
};

QTEST_GUILESS_MAIN(TestUuid)
#include "test_uuid.moc"
