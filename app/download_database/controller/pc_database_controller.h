// The downloader database "downloader.db": its one table "download", its
// connection and the queued store, on a TaskRunner of five lanes.
//
// Only the main window opens it, once, during its set-up, right after the
// application database; the video downloader uses shared() afterwards.
#pragma once

#include "app/common/sql/sqlite_database.h"
#include "app/common/task_runner.h"
#include "app/download_database/wrapper/download_dao_wrapper.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

/// Using PCDatabaseController::shared() before set-up.
class DownloadDatabaseNotReady : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class PCDatabaseController {
public:
    static constexpr int version = 1;
    static constexpr qint64 maxConcurrentCount = 5;

    /// The creating statement of "download".
    static const QString &tableDefinition();

    /// Opens the database at the full file path (Windows form): makes its
    /// folder, opens or creates the file and publishes the controller as
    /// shared(). Any failing step fails the set-up.
    static QCoro::Task<> setup(QString path);

    /// The controller after set-up; throws DownloadDatabaseNotReady before it.
    static PCDatabaseController &shared();
    static bool isSetUp();

    /// The new-file handler: the creating statement of "download".
    static QCoro::Task<> createTable(std::shared_ptr<SqliteDatabase> database, int version);

    DownloadDaoWrapper &download();

    const std::shared_ptr<SqliteDatabase> &database() const { return _database; }
    TaskRunner &runner() { return _runner; }

    explicit PCDatabaseController(std::shared_ptr<SqliteDatabase> database);

private:
    static QCoro::Task<std::shared_ptr<PCDatabaseController>> _open(QString path);

    static std::shared_ptr<PCDatabaseController> _shared;

    std::shared_ptr<SqliteDatabase> _database;
    TaskRunner _runner;
    std::unique_ptr<DownloadDaoWrapper> _download;
};
