// The plain store of the transfer history: one statement per operation on
// the table "transfer". Failures are not caught: an SQLite error, or a row
// that cannot be read, fails the operation (except in fetch, below).
//
// The rest of the application uses the queued form, TransferDAOQueue.
#pragma once

#include "app/common/sql/sqlite_database.h"
#include "app/database/model/transfer_model.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <optional>

class TransferDAO {
public:
    /// The page size of the history page.
    static constexpr qint64 pageSize = 500;

    explicit TransferDAO(std::shared_ptr<SqliteDatabase> database) : _database(std::move(database)) {}

    /// Inserts the row, replacing a stored row with the same id whole.
    /// Answers the row id.
    QCoro::Task<qint64> save(TransferModel model) const;

    /// Sets the given columns of the row with that id ("path" in its stored
    /// form); absent values leave their column alone. Answers the number of
    /// rows changed (0 for an unknown id).
    QCoro::Task<qint64> updateField(QString id, std::optional<QString> path = std::nullopt,
                                    std::optional<TransferState> state = std::nullopt,
                                    std::optional<qint64> timestamp = std::nullopt) const;

    /// One page of the history, newest first ("timestamp DESC"; rows without
    /// a timestamp last). A limit of zero or less answers an empty page
    /// without asking the database. A row that cannot be read is skipped
    /// with a console line, so one damaged row does not hide the rest.
    QCoro::Task<QList<TransferModel>> fetch(qint64 limit, qint64 offset) const;

    /// The number of rows.
    QCoro::Task<qint64> getCount() const;

    /// The first row matching every given key ("id", then "metadataid"), or
    /// none. A row that cannot be read fails the result.
    QCoro::Task<std::optional<TransferModel>> load(std::optional<QString> recordid = std::nullopt,
                                                   std::optional<QString> metadataid = std::nullopt) const;

    const std::shared_ptr<SqliteDatabase> &database() const { return _database; }

private:
    std::shared_ptr<SqliteDatabase> _database;
};
