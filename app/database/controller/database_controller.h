// The application database "pellandor.db": its tables, its connection and
// the three queued stores that share one TaskRunner of five lanes.
//
// Only the main window opens it, once, during its set-up; everything else
// uses DatabaseController::shared() after that has completed.
#pragma once

#include "app/common/sql/sqlite_database.h"
#include "app/common/task_runner.h"
#include "app/database/queue/file_dao_queue.h"
#include "app/database/queue/playlist_dao_queue.h"
#include "app/database/queue/transfer_dao_queue.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

/// Using DatabaseController::shared() before set-up.
class DatabaseNotReady : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class DatabaseController {
public:
    static constexpr int version = 1;
    static constexpr qint64 maxConcurrentCount = 5;

    /// The playlists every database holds.
    static const QString favoritePlaylist; // ":favorite"
    static const QString recentPlaylist;   // ":recent"

    /// The creating statements, in the order they run.
    static const QStringList &tableDefinitions();
    /// The index that lets the history be paged newest first without sorting
    /// the whole table for every page. Made at every open when missing.
    static const QString &historyIndexDefinition();

    /// Opens the database at the full file path (Windows form): makes its
    /// folder, opens or creates the file, publishes the controller as
    /// shared(), makes sure both playlists exist, that "transfer" has the
    /// column "source" and the history its index. Any failing step fails
    /// the set-up.
    static QCoro::Task<> setupWindows(QString path);

    /// The controller after set-up; throws DatabaseNotReady before it.
    static DatabaseController &shared();
    static bool isSetUp();

    /// The new-file handler: the five creating statements, all under way at
    /// once, then awaited. The version is not looked at.
    static QCoro::Task<> createTable(std::shared_ptr<SqliteDatabase> database, int version);

    TransferDAOQueue &transfer();
    FileDAOQueue &file();
    PlaylistDAOQueue &playlist();

    const std::shared_ptr<SqliteDatabase> &database() const { return _database; }
    TaskRunner &runner() { return _runner; }

    DatabaseController(std::shared_ptr<SqliteDatabase> database);

private:
    static QCoro::Task<std::shared_ptr<DatabaseController>> _openWindows(QString path);
    static QCoro::Task<> _createMusicTable(std::shared_ptr<DatabaseController> controller);
    static QCoro::Task<bool> _addColumn(std::shared_ptr<DatabaseController> controller);
    static QCoro::Task<> _addHistoryIndex(std::shared_ptr<DatabaseController> controller);

    static std::shared_ptr<DatabaseController> _shared;

    std::shared_ptr<SqliteDatabase> _database;
    TaskRunner _runner;
    std::unique_ptr<TransferDAOQueue> _transfer;
    std::unique_ptr<FileDAOQueue> _file;
    std::unique_ptr<PlaylistDAOQueue> _playlist;
};
