// The file store as the application uses it, on the database's TaskRunner.
#pragma once

#include "app/common/dao_queue.h"
#include "app/common/task_runner.h"
#include "app/database/dao/file_dao.h"

class FileDAOQueue : public FileDAO, public DAOQueue {
public:
    FileDAOQueue(std::shared_ptr<SqliteDatabase> database, TaskRunner &runner)
        : FileDAO(std::move(database)), _runner(runner) {}

    QCoro::Task<bool> insert(FileModel model);

private:
    TaskRunner &_runner;
};
