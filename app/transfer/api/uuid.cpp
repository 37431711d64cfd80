#include "app/transfer/api/uuid.h"

#include <QRandomGenerator>

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace {

// 100 ns intervals between 1582-10-15 and 1970-01-01.
constexpr std::uint64_t kGregorianToUnix = 0x01B21DD213814000ULL;
constexpr qint64 kMaxEpochMilliseconds = 8'640'000'000'000'000LL;

void secureRandom(std::uint8_t *out, int size) {
    if (RAND_bytes(out, size) == 1) {
        return;
    }
    // OpenSSL's generator failed to seed; the system generator is also a
    // cryptographically secure source.
    for (int i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(QRandomGenerator::system()->bounded(256));
    }
}

} // namespace

TimeUuidGenerator::TimeUuidGenerator() : TimeUuidGenerator(&TimeUuidGenerator::systemClock) {}

TimeUuidGenerator::TimeUuidGenerator(Clock clock) : _clock(std::move(clock)) {
    secureRandom(_node.data(), int(_node.size()));
    // A random node id has the multicast bit set, so it can never equal the
    // address of a network card (RFC 4122, 4.5).
    _node[0] |= 0x01;
    std::array<std::uint8_t, 2> seq{};
    secureRandom(seq.data(), int(seq.size()));
    _clockSequence = static_cast<std::uint16_t>(((seq[0] << 8) | seq[1]) & 0x3FFF);
}

std::uint64_t TimeUuidGenerator::systemClock() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
    return kGregorianToUnix + static_cast<std::uint64_t>(ticks);
}

std::array<std::uint8_t, 16> TimeUuidGenerator::nextBytes() {
    std::uint64_t timestamp;
    std::uint16_t sequence;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const std::uint64_t now = _clock() & 0x0FFFFFFFFFFFFFFFULL;
        if (now < _lastClock) {
            // The clock went backwards: timestamps from here on may repeat
            // ones already used, so they get a new clock sequence.
            _clockSequence = static_cast<std::uint16_t>((_clockSequence + 1) & 0x3FFF);
            _lastTimestamp = now;
        } else if (now > _lastTimestamp) {
            _lastTimestamp = now;
        } else {
            // Same tick, or ids made faster than the clock runs: use the next
            // interval (the sub-tick counter of RFC 4122, 4.2.1.2).
            _lastTimestamp = (_lastTimestamp + 1) & 0x0FFFFFFFFFFFFFFFULL;
        }
        _lastClock = now;
        timestamp = _lastTimestamp;
        sequence = _clockSequence;
    }

    std::array<std::uint8_t, 16> b{};
    const std::uint32_t timeLow = static_cast<std::uint32_t>(timestamp & 0xFFFFFFFFULL);
    const std::uint16_t timeMid = static_cast<std::uint16_t>((timestamp >> 32) & 0xFFFF);
    const std::uint16_t timeHigh = static_cast<std::uint16_t>(((timestamp >> 48) & 0x0FFF) | 0x1000);
    b[0] = static_cast<std::uint8_t>(timeLow >> 24);
    b[1] = static_cast<std::uint8_t>(timeLow >> 16);
    b[2] = static_cast<std::uint8_t>(timeLow >> 8);
    b[3] = static_cast<std::uint8_t>(timeLow);
    b[4] = static_cast<std::uint8_t>(timeMid >> 8);
    b[5] = static_cast<std::uint8_t>(timeMid);
    b[6] = static_cast<std::uint8_t>(timeHigh >> 8);
    b[7] = static_cast<std::uint8_t>(timeHigh);
    b[8] = static_cast<std::uint8_t>(((sequence >> 8) & 0x3F) | 0x80); // variant 10xx
    b[9] = static_cast<std::uint8_t>(sequence & 0xFF);
    for (std::size_t i = 0; i < _node.size(); ++i) {
        b[10 + i] = _node[i];
    }
    return b;
}

QString TimeUuidGenerator::format(const std::array<std::uint8_t, 16> &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.append(QLatin1Char('-'));
        }
        text.append(QLatin1Char(digits[bytes[i] >> 4]));
        text.append(QLatin1Char(digits[bytes[i] & 0x0F]));
    }
    return text;
}

QString TimeUuidGenerator::next() { return format(nextBytes()); }

TimeUuidGenerator &TimeUuidGenerator::shared() {
    static TimeUuidGenerator generator;
    return generator;
}

QString uuid() { return TimeUuidGenerator::shared().next(); }

std::optional<QDateTime> fromMillisecondsSinceEpoch(std::optional<qint64> milliseconds) {
    if (!milliseconds) {
        return std::nullopt;
    }
    if (*milliseconds > kMaxEpochMilliseconds || *milliseconds < -kMaxEpochMilliseconds) {
        throw std::out_of_range("milliseconds since epoch out of the date-time range");
    }
    return QDateTime::fromMSecsSinceEpoch(*milliseconds);
}
