// The base of the downloader database's plain stores: a table name and the
// database handle.
#pragma once

#include "app/common/sql/sqlite_database.h"

#include <QString>

#include <memory>

class Dao {
public:
    Dao(QString tableName, std::shared_ptr<SqliteDatabase> database)
        : _tableName(std::move(tableName)), _database(std::move(database)) {}

    const QString &tableName() const { return _tableName; }
    const std::shared_ptr<SqliteDatabase> &database() const { return _database; }

private:
    QString _tableName;
    std::shared_ptr<SqliteDatabase> _database;
};
