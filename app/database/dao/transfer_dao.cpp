#include "app/database/dao/transfer_dao.h"

#include "app/base/absolute_path.h"
#include "app/database/controller/database_extension.h"

#include <QDebug>

namespace {
const QString table = QStringLiteral("transfer");
}

// Each operation copies the handle into its own frame first, so it does not
// depend on the store object after it has started.

QCoro::Task<qint64> TransferDAO::save(TransferModel model) const {
    auto database = _database;
    co_return co_await DatabaseExtension::replace(database, table, model.toJson());
}

QCoro::Task<qint64> TransferDAO::updateField(QString id, std::optional<QString> path,
                                             std::optional<TransferState> state,
                                             std::optional<qint64> timestamp) const {
    auto database = _database;
    SqlRow values;
    if (state) {
        values.set(QStringLiteral("state"), state->value());
    }
    if (timestamp) {
        values.set(QStringLiteral("timestamp"), *timestamp);
    }
    if (path) {
        values.set(QStringLiteral("path"), AbsolutePath::documents().relative(*path));
    }
    const QList<SqlValue> args{id};
    co_return co_await database->update(table, values, QStringLiteral("id = ?"), args);
}

QCoro::Task<QList<TransferModel>> TransferDAO::fetch(qint64 limit, qint64 offset) const {
    auto database = _database;
    QList<TransferModel> models;
    if (limit <= 0) {
        // SQLite would read a negative limit as "no limit" and answer the
        // whole table.
        co_return models;
    }
    SqliteQuery query;
    query.orderBy = QStringLiteral("timestamp DESC");
    query.limit = limit;
    query.offset = offset;
    const QList<SqlRow> rows = co_await database->query(table, query);
    models.reserve(rows.size());
    TransferModel::Reader reader;
    for (const SqlRow &row : rows) {
        try {
            models.append(reader.read(row));
        } catch (const std::exception &e) {
            qWarning().noquote() << "TransferDAO fetch: skipped an unreadable row, id ="
                                 << row.value(QStringLiteral("id")).describe() << ":" << e.what();
        }
    }
    co_return models;
}

QCoro::Task<qint64> TransferDAO::getCount() const {
    auto database = _database;
    const QList<SqlRow> rows = co_await database->rawQuery(QStringLiteral("SELECT COUNT(*) num FROM transfer"));
    if (rows.isEmpty()) {
        co_return qint64(0);
    }
    co_return rows.first().value(QStringLiteral("num")).integer().value_or(0);
}

QCoro::Task<std::optional<TransferModel>> TransferDAO::load(std::optional<QString> recordid,
                                                            std::optional<QString> metadataid) const {
    auto database = _database;
    QStringList conditions;
    SqliteQuery query;
    if (recordid) {
        conditions.append(QStringLiteral("id = ?"));
        query.whereArgs.append(*recordid);
    }
    if (metadataid) {
        conditions.append(QStringLiteral("metadataid = ?"));
        query.whereArgs.append(*metadataid);
    }
    query.where = conditions.join(QStringLiteral(" AND "));
    const QList<SqlRow> rows = co_await database->query(table, query);
    if (rows.isEmpty()) {
        co_return std::nullopt;
    }
    co_return TransferModel::fromJson(rows.first());
}
