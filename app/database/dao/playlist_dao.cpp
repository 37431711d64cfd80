#include "app/database/dao/playlist_dao.h"

#include "app/database/controller/database_extension.h"

namespace {
const QString table = QStringLiteral("playlist");
}

QCoro::Task<qint64> PlaylistDAO::save(PlaylistModel model) const {
    auto database = _database;
    SqlRow values{{QStringLiteral("name"), model.name}};
    co_return co_await DatabaseExtension::replace(database, table, values);
}

QCoro::Task<std::optional<PlaylistModel>> PlaylistDAO::load(QString name) const {
    auto database = _database;
    SqliteQuery query;
    query.where = QStringLiteral("name = ?");
    query.whereArgs = {name};
    const QList<SqlRow> rows = co_await database->query(table, query);
    if (rows.isEmpty()) {
        co_return std::nullopt;
    }
    co_return PlaylistModel::fromJson(rows.first());
}
