#include "app/common/date_time_extension.h"

namespace DateTimeExtension {

bool isSameDay(const QDateTime &a, const QDateTime &b) {
    const QDate da = a.date();
    const QDate db = b.date();
    return da.year() == db.year() && da.month() == db.month() && da.day() == db.day();
}

bool isSameDay(qint64 aEpochMs, qint64 bEpochMs) {
    return isSameDay(QDateTime::fromMSecsSinceEpoch(aEpochMs, Qt::LocalTime),
                     QDateTime::fromMSecsSinceEpoch(bEpochMs, Qt::LocalTime));
}

} // namespace DateTimeExtension
