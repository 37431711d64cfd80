// The transfer history store as the application uses it: every operation of
// TransferDAO, run in its turn on the database's TaskRunner. Each caller
// gets the operation's own value or failure.
#pragma once

#include "app/common/dao_queue.h"
#include "app/common/task_runner.h"
#include "app/database/dao/transfer_dao.h"

class TransferDAOQueue : public TransferDAO, public DAOQueue {
public:
    TransferDAOQueue(std::shared_ptr<SqliteDatabase> database, TaskRunner &runner)
        : TransferDAO(std::move(database)), _runner(runner) {}

    QCoro::Task<qint64> save(TransferModel model);
    QCoro::Task<qint64> updateField(QString id, std::optional<QString> path = std::nullopt,
                                    std::optional<TransferState> state = std::nullopt,
                                    std::optional<qint64> timestamp = std::nullopt);
    QCoro::Task<QList<TransferModel>> fetch(qint64 limit, qint64 offset);
    QCoro::Task<qint64> getCount();
    QCoro::Task<std::optional<TransferModel>> load(std::optional<QString> recordid = std::nullopt,
                                                   std::optional<QString> metadataid = std::nullopt);

private:
    TaskRunner &_runner;
};
