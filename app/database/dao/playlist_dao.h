// The plain store of the table "playlist". Failures are not caught.
#pragma once

#include "app/common/sql/sqlite_database.h"
#include "app/database/model/playlist_model.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class PlaylistDAO {
public:
    explicit PlaylistDAO(std::shared_ptr<SqliteDatabase> database) : _database(std::move(database)) {}

    /// Adds a row with the model's name (the id is SQLite's) and answers its
    /// id. "name" is not unique, so every save adds a row.
    QCoro::Task<qint64> save(PlaylistModel model) const;

    /// The first row of that name, or none.
    QCoro::Task<std::optional<PlaylistModel>> load(QString name) const;

    const std::shared_ptr<SqliteDatabase> &database() const { return _database; }

private:
    std::shared_ptr<SqliteDatabase> _database;
};
