// Insert helpers shared by the stores of the application database.
#pragma once

#include "app/common/sql/sqlite_database.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace DatabaseExtension {

/// INSERT OR REPLACE of the column-to-value map into the table; answers the
/// row id. A row with the same key is replaced whole.
QCoro::Task<qint64> replace(std::shared_ptr<SqliteDatabase> database, QString table, SqlRow values);

} // namespace DatabaseExtension
