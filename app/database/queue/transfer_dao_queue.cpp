#include "app/database/queue/transfer_dao_queue.h"

// Every operation holds its own copy of the plain store (a database handle),
// so a queued operation never reaches back into this object.

QCoro::Task<qint64> TransferDAOQueue::save(TransferModel model) {
    auto operation = [dao = TransferDAO(*this), model] { return dao.save(model); };
    return createCompleter(_runner, std::move(operation));
}

QCoro::Task<qint64> TransferDAOQueue::updateField(QString id, std::optional<QString> path,
                                                  std::optional<TransferState> state,
                                                  std::optional<qint64> timestamp) {
    auto operation = [dao = TransferDAO(*this), id, path, state, timestamp] {
        return dao.updateField(id, path, state, timestamp);
    };
    return createCompleter(_runner, std::move(operation));
}

QCoro::Task<QList<TransferModel>> TransferDAOQueue::fetch(qint64 limit, qint64 offset) {
    auto operation = [dao = TransferDAO(*this), limit, offset] { return dao.fetch(limit, offset); };
    return createCompleter(_runner, std::move(operation));
}

QCoro::Task<qint64> TransferDAOQueue::getCount() {
    auto operation = [dao = TransferDAO(*this)] { return dao.getCount(); };
    return createCompleter(_runner, std::move(operation));
}

QCoro::Task<std::optional<TransferModel>> TransferDAOQueue::load(std::optional<QString> recordid,
                                                                 std::optional<QString> metadataid) {
    auto operation = [dao = TransferDAO(*this), recordid, metadataid] { return dao.load(recordid, metadataid); };
    return createCompleter(_runner, std::move(operation));
}
