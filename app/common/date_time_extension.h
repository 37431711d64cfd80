#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace DateTimeExtension {

/// Same year, month and day, each point taken in its own zone (local time
/// for a local value, UTC for a UTC value).
bool isSameDay(const QDateTime &a, const QDateTime &b);

/// Two epoch-millisecond times on the same local calendar day.
bool isSameDay(qint64 aEpochMs, qint64 bEpochMs);

} // namespace DateTimeExtension
