// Direct sqlite3 access for tests: builds fixture files and reads back what
// a store really wrote, independently of the code under test.
#pragma once

#include <sqlite3.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

namespace rawsql {

class Db {
public:
    explicit Db(const QString &path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            const std::string message = sqlite3_errmsg(_db);
            sqlite3_close(_db);
            throw std::runtime_error(message);
        }
        // The store's own connection closes on its worker thread after its
        // last handle goes, and the last close of a write-ahead-logged file
        // folds the log in under a lock: wait for it as the store's own
        // connections do, rather than fail with "database is locked".
        sqlite3_busy_timeout(_db, 5000);
    }
    ~Db() { sqlite3_close(_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    void exec(const QString &sql) {
        char *error = nullptr;
        if (sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "error";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql.toStdString());
        }
    }

    /// Every row, each value as a QVariant of its storage class: qlonglong,
    /// double, QString, QByteArray, or an invalid QVariant for NULL.
    QList<QVariantList> rows(const QString &sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sqlite3_errmsg(_db)) + " in " + sql.toStdString());
        }
        QList<QVariantList> result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    row.append(qlonglong(sqlite3_column_int64(statement, c)));
                    break;
                case SQLITE_FLOAT:
                    row.append(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_TEXT:
                    row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c))));
                    break;
                case SQLITE_BLOB:
                    row.append(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, c)),
                                          sqlite3_column_bytes(statement, c)));
                    break;
                default:
                    row.append(QVariant());
                }
            }
            result.append(row);
        }
        sqlite3_finalize(statement);
        return result;
    }

    QVariant scalar(const QString &sql) {
        const auto all = rows(sql);
        return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
    }

    /// The column names of a table, in their order.
    QStringList columns(const QString &table) {
        QStringList names;
        for (const QVariantList &row : rows(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
            names.append(row.at(1).toString());
        }
        return names;
    }

    /// The table's creating statement as SQLite keeps it.
    QString definition(const QString &table) {
        return scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '%1'").arg(table))
            .toString();
    }

private:
    sqlite3 *_db = nullptr;
};

} // namespace rawsql
