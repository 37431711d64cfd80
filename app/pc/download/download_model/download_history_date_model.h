// The header of one day in the list of finished downloads.
#pragma once

#include <QString>
#include <QtGlobal>

struct DownloadHistoryDateModel {
    /// Epoch milliseconds.
    qint64 timestamp = 0;
    /// The day of the timestamp in local time, as en_US "yMMMd" writes it
    /// ("Dec 14, 2026").
    QString dateString;

    explicit DownloadHistoryDateModel(qint64 timestamp);

    /// The en_US "yMMMd" text of the local day of an epoch-millisecond time.
    static QString formatDay(qint64 timestamp);

    friend bool operator==(const DownloadHistoryDateModel &, const DownloadHistoryDateModel &) = default;
};
