#include "app/database/queue/file_dao_queue.h"

QCoro::Task<bool> FileDAOQueue::insert(FileModel model) {
    auto operation = [dao = FileDAO(*this), model] { return dao.insert(model); };
    return createCompleter(_runner, std::move(operation));
}
