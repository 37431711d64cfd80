// The plain store of the table "download". No operation ever fails its
// result: an error of the statement or of reading a row answers false (an
// empty list for getBy), and nothing is printed.
#pragma once

#include "app/download_database/dao/dao.h"
#include "app/download_database/model/download_db_model.h"

#include <QCoro/QCoroTask>
#include <QList>

class DownloadDao : public Dao {
public:
    explicit DownloadDao(std::shared_ptr<SqliteDatabase> database)
        : Dao(QStringLiteral("download"), std::move(database)) {}

    /// A plain insert: true when a row was added; false for an id already
    /// stored (the stored row stays as it was) or any other error.
    QCoro::Task<bool> insert(DownloadDBModel model) const;
    /// Rewrites every column of the row with the model's id. True also when
    /// no row has that id (nothing is stored then).
    QCoro::Task<bool> update(DownloadDBModel model) const;
    /// Deletes the row with that id. (The product calls this operation
    /// "delete", which C++ reserves.)
    QCoro::Task<bool> remove(QString id) const;
    /// Deletes every row.
    QCoro::Task<bool> clear() const;
    /// Every row in that state, in the order SQLite gives them. One row that
    /// cannot be read empties the whole answer.
    QCoro::Task<QList<DownloadDBModel>> getBy(DownloadState state) const;
};
