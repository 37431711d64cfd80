// The download store as the video downloader uses it: every DownloadDao
// operation run in its turn on the database's TaskRunner. None of them
// ever fails its result.
#pragma once

#include "app/download_database/dao/download_dao.h"
#include "app/download_database/wrapper/dao_wrapper.h"

class DownloadDaoWrapper : public DaoWrapper {
public:
    DownloadDaoWrapper(TaskRunner &runner, std::shared_ptr<SqliteDatabase> database)
        : DaoWrapper(runner), _dao(std::move(database)) {}

    QCoro::Task<bool> insert(DownloadDBModel model);
    QCoro::Task<bool> update(DownloadDBModel model);
    /// The product's "delete" of one row by id.
    QCoro::Task<bool> remove(QString id);
    QCoro::Task<bool> clear();
    QCoro::Task<QList<DownloadDBModel>> getBy(DownloadState state);

    const DownloadDao &dao() const { return _dao; }

private:
    DownloadDao _dao;
};
