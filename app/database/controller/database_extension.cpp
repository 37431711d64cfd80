#include "app/database/controller/database_extension.h"

namespace DatabaseExtension {

QCoro::Task<qint64> replace(std::shared_ptr<SqliteDatabase> database, QString table, SqlRow values) {
    co_return co_await database->insert(std::move(table), std::move(values), SqliteConflict::replace);
}

} // namespace DatabaseExtension
