#include "app/pc/download/download_model/download_history_date_model.h"

#include <QDateTime>
#include <QLocale>

DownloadHistoryDateModel::DownloadHistoryDateModel(qint64 timestamp)
    : timestamp(timestamp), dateString(formatDay(timestamp)) {}

QString DownloadHistoryDateModel::formatDay(qint64 timestamp) {
    // en_US "yMMMd": abbreviated month, day without padding, full year.
    const QDate day = QDateTime::fromMSecsSinceEpoch(timestamp).toLocalTime().date();
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(day, QStringLiteral("MMM d, yyyy"));
}
