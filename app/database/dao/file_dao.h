// The plain store of the table "file". A failed insert (a path already
// stored breaks the key) is printed and answered with false.
#pragma once

#include "app/common/sql/sqlite_database.h"
#include "app/database/model/file_model.h"

#include <QCoro/QCoroTask>

#include <memory>

class FileDAO {
public:
    explicit FileDAO(std::shared_ptr<SqliteDatabase> database) : _database(std::move(database)) {}

    /// True when the row was stored, false (with a console line) on an error.
    QCoro::Task<bool> insert(FileModel model) const;

    const std::shared_ptr<SqliteDatabase> &database() const { return _database; }

private:
    std::shared_ptr<SqliteDatabase> _database;
};
