#include "tests/e2e/stored_rows.h"

#include <QFile>

#include <sqlite3.h>

namespace e2e {

std::optional<QList<QStringList>> queryRows(const QString &database, const QString &statement,
                                            const QStringList &bindings) {
    if (!QFile::exists(database)) return std::nullopt;
    sqlite3 *db = nullptr;
    std::optional<QList<QStringList>> rows;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *prepared = nullptr;
        const QByteArray text = statement.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &prepared, nullptr) == SQLITE_OK) {
            for (int i = 0; i < bindings.size(); ++i) {
                const QByteArray value = bindings.at(i).toUtf8();
                sqlite3_bind_text(prepared, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
            }
            QList<QStringList> found;
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
                QStringList row;
                for (int c = 0; c < sqlite3_column_count(prepared); ++c) {
                    if (sqlite3_column_type(prepared, c) == SQLITE_NULL) {
                        row.append(QString());
                    } else {
                        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(prepared, c));
                        row.append(QString::fromUtf8(bytes, sqlite3_column_bytes(prepared, c)));
                    }
                }
                found.append(row);
            }
            if (step == SQLITE_DONE) rows = found;
        }
        sqlite3_finalize(prepared);
    }
    sqlite3_close(db);
    return rows;
}

bool StoredEvent::has(const QString &key) const {
    for (const auto &[k, v] : parameters)
        if (k == key) return true;
    return false;
}

QString StoredEvent::parameter(const QString &key) const {
    for (const auto &[k, v] : parameters)
        if (k == key) return v.isNull() ? QStringLiteral("") : v;
    return QString();
}

QStringList StoredEvent::keys() const {
    QStringList all;
    for (const auto &[k, v] : parameters) all.append(k);
    return all;
}

std::optional<QList<StoredEvent>> readEventStore(const QString &database, QStringList *malformed) {
    const auto rows = queryRows(database, QStringLiteral("SELECT id, events FROM log ORDER BY id"));
    if (!rows) return std::nullopt;
    constexpr QChar separator(0x0001);
    const QString recordEnd = QString(separator) + QLatin1Char('\n');
    constexpr int fields = 67;
    constexpr int parameterSlots = 31;
    QList<StoredEvent> events;
    for (const QStringList &row : *rows) {
        const qint64 batch = row.value(0).toLongLong();
        QStringList records = row.value(1).split(recordEnd);
        if (records.isEmpty() || !records.last().isEmpty()) {
            if (malformed) malformed->append(QStringLiteral("batch %1 does not end a record").arg(batch));
            continue;
        }
        records.removeLast();
        for (const QString &record : records) {
            QStringList parts = record.split(separator);
            if (parts.size() != fields + 1 || !parts.last().isEmpty() || parts.at(3) != QString() ||
                parts.at(4) != QLatin1String("0")) {
                if (malformed) malformed->append(QStringLiteral("batch %1: %2").arg(batch).arg(record.left(200)));
                continue;
            }
            StoredEvent event;
            event.batch = batch;
            event.time = parts.at(0).toLongLong();
            event.kind = parts.at(1).toInt();
            event.name = parts.at(2);
            for (int slot = 0; slot < parameterSlots; ++slot) {
                const QString key = parts.at(5 + 2 * slot);
                const QString value = parts.at(6 + 2 * slot);
                if (key.isEmpty() && value.isEmpty()) continue; // an unfilled slot
                event.parameters.append({key, value});
            }
            events.append(event);
        }
    }
    return events;
}

} // namespace e2e
