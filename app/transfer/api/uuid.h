// Ids and times of the transfer engine. Every protocol id (message, packet,
// session, record) is a time-based RFC 4122 version-1 UUID in upper case.
// QUuid makes only random ids, so the time-based ones come from a generator of
// our own whose node id is random (no network card address leaks).
#pragma once

#include <QDateTime>
#include <QString>

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

/// A new version-1 UUID, 36 characters with hyphens, upper case.
QString uuid();

/// null gives none; an integer gives that many milliseconds after the epoch,
/// in local time. Values outside +-8.64e15 ms throw std::out_of_range.
std::optional<QDateTime> fromMillisecondsSinceEpoch(std::optional<qint64> milliseconds);

/// The generator behind uuid(). Thread-safe.
///
/// Timestamps count 100 ns intervals since 1582-10-15. Ids that share a clock
/// sequence always get strictly increasing timestamps: within one clock tick
/// (or when ids are made faster than the clock advances) the timestamp is
/// advanced by one interval past the last one used. When the clock is seen to
/// go backwards, the clock sequence is incremented instead, as RFC 4122 says.
class TimeUuidGenerator {
public:
    /// 100 ns intervals since 1582-10-15 00:00 UTC.
    using Clock = std::function<std::uint64_t()>;

    /// The system clock with a random node id and clock sequence.
    TimeUuidGenerator();
    /// For tests: a given clock; node id and clock sequence still random.
    explicit TimeUuidGenerator(Clock clock);

    /// The 16 bytes of a new id, in network byte order.
    std::array<std::uint8_t, 16> nextBytes();
    /// The text form of a new id, upper case.
    QString next();

    static QString format(const std::array<std::uint8_t, 16> &bytes);
    static std::uint64_t systemClock();

    /// The process's generator.
    static TimeUuidGenerator &shared();

private:
    Clock _clock;
    std::mutex _mutex;
    std::array<std::uint8_t, 6> _node{};
    std::uint16_t _clockSequence = 0; // 14 bits
    std::uint64_t _lastTimestamp = 0; // last one put into an id
    std::uint64_t _lastClock = 0;     // last one read from the clock
};
