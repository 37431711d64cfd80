// The playlist store as the application uses it, on the database's TaskRunner.
#pragma once

#include "app/common/dao_queue.h"
#include "app/common/task_runner.h"
#include "app/database/dao/playlist_dao.h"

class PlaylistDAOQueue : public PlaylistDAO, public DAOQueue {
public:
    PlaylistDAOQueue(std::shared_ptr<SqliteDatabase> database, TaskRunner &runner)
        : PlaylistDAO(std::move(database)), _runner(runner) {}

    QCoro::Task<qint64> save(PlaylistModel model);
    QCoro::Task<std::optional<PlaylistModel>> load(QString name);

private:
    TaskRunner &_runner;
};
