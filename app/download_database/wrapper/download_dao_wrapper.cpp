#include "app/download_database/wrapper/download_dao_wrapper.h"

// Each operation holds its own copy of the plain store (a table name and a
// database handle), so a queued operation never reaches back into this object.

QCoro::Task<bool> DownloadDaoWrapper::insert(DownloadDBModel model) {
    auto operation = [dao = _dao, model] { return dao.insert(model); };
    return createCompleter(runner(), std::move(operation));
}

QCoro::Task<bool> DownloadDaoWrapper::update(DownloadDBModel model) {
    auto operation = [dao = _dao, model] { return dao.update(model); };
    return createCompleter(runner(), std::move(operation));
}

QCoro::Task<bool> DownloadDaoWrapper::remove(QString id) {
    auto operation = [dao = _dao, id] { return dao.remove(id); };
    return createCompleter(runner(), std::move(operation));
}

QCoro::Task<bool> DownloadDaoWrapper::clear() {
    auto operation = [dao = _dao] { return dao.clear(); };
    return createCompleter(runner(), std::move(operation));
}

QCoro::Task<QList<DownloadDBModel>> DownloadDaoWrapper::getBy(DownloadState state) {
    auto operation = [dao = _dao, state] { return dao.getBy(state); };
    return createCompleter(runner(), std::move(operation));
}
