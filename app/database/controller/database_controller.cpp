#include "app/database/controller/database_controller.h"

#include "app/common/string_path_extension.h"
#include "app/database/controller/database_folder.h"

#include <vector>

std::shared_ptr<DatabaseController> DatabaseController::_shared;

const QString DatabaseController::favoritePlaylist = QStringLiteral(":favorite");
const QString DatabaseController::recentPlaylist = QStringLiteral(":recent");

const QStringList &DatabaseController::tableDefinitions() {
    static const QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"transfer\" (\n"
                       "\"id\" TEXT PRIMARY KEY,\n"
                       "\"session\" TEXT NOT NULL,\n"
                       "\"mode\" TEXT NOT NULL,\n"
                       "\"state\" TEXT NOT NULL,\n"
                       "\"os\" TEXT NOT NULL,\n"
                       "\"host\" TEXT,\n"
                       "\"nickname\" TEXT,\n"
                       "\"metadataid\" TEXT,\n"
                       "\"name\" TEXT,\n"
                       "\"path\" TEXT,\n"
                       "\"type\" TEXT,\n"
                       "\"size\" INTEGER,\n"
                       "\"changetime\" INTEGER,\n"
                       "\"timestamp\" INTEGER\n"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"file\" (\n"
                       "\"path\" TEXT PRIMARY KEY,\n"
                       "\"name\" TEXT NOT NULL,\n"
                       "\"type\" TEXT NOT NULL,\n"
                       "\"size\" INTEGER,\n"
                       "\"duration\" INTEGER,\n"
                       "\"changed\" INTEGER,\n"
                       "\"modified\" INTEGER,\n"
                       "\"author\" TEXT,\n"
                       "\"cover\" TEXT,\n"
                       "\"assetid\" TEXT,\n"
                       "\"hash\" TEXT\n"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"asset\" (\n"
                       "\"id\" TEXT PRIMARY KEY,\n"
                       "\"name\" TEXT NOT NULL,\n"
                       "\"type\" TEXT NOT NULL,\n"
                       "\"size\" INTEGER,\n"
                       "\"duration\" INTEGER,\n"
                       "\"changed\" INTEGER,\n"
                       "\"thumbnail\" BLOB,\n"
                       "\"live\" INTEGER\n"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"playlist\" (\n"
                       "\"id\" INTEGER PRIMARY KEY,\n"
                       "\"name\" TEXT NOT NULL\n"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"playlist_detal\" (\n"
                       "\"playlistid\" TEXT NOT NULL,\n"
                       "\"path\" TEXT NOT NULL,\n"
                       "\"order\" INTEGER NOT NULL,\n"
                       "PRIMARY KEY (\"playlistid\", \"path\")\n"
                       ")"),
    };
    return statements;
}

const QString &DatabaseController::historyIndexDefinition() {
    static const QString statement =
        QStringLiteral("CREATE INDEX IF NOT EXISTS \"transfer_timestamp\" ON \"transfer\" (\"timestamp\")");
    return statement;
}

DatabaseController::DatabaseController(std::shared_ptr<SqliteDatabase> database)
    : _database(std::move(database)), _runner(maxConcurrentCount) {}

QCoro::Task<> DatabaseController::setupWindows(QString path) {
    co_await DatabaseFolder::createFor(path);
    std::shared_ptr<DatabaseController> controller = co_await _openWindows(path);
    _shared = controller;
    co_await _createMusicTable(controller);
    co_await _addColumn(controller);
    co_await _addHistoryIndex(controller);
}

DatabaseController &DatabaseController::shared() {
    if (!_shared) {
        throw DatabaseNotReady("DatabaseController used before setupWindows completed");
    }
    return *_shared;
}

bool DatabaseController::isSetUp() {
    return _shared != nullptr;
}

QCoro::Task<std::shared_ptr<DatabaseController>> DatabaseController::_openWindows(QString path) {
    SqliteOpenOptions options;
    options.version = version;
    options.onCreate = &DatabaseController::createTable;
    options.readOnly = false;
    options.singleInstance = true;
    auto database = co_await SqliteDatabase::open(StringPathExtension::nativePath(path), std::move(options));
    co_return std::make_shared<DatabaseController>(std::move(database));
}

QCoro::Task<> DatabaseController::createTable(std::shared_ptr<SqliteDatabase> database, int) {
    // Handed over one after another without waiting, so all five are queued
    // on the worker at once; then every one is awaited.
    std::vector<QCoro::Task<>> pending;
    for (const QString &statement : tableDefinitions()) {
        pending.push_back(database->execute(statement));
    }
    std::exception_ptr failure;
    for (auto &task : pending) {
        try {
            co_await task;
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> DatabaseController::_createMusicTable(std::shared_ptr<DatabaseController> controller) {
    const QStringList names{favoritePlaylist, recentPlaylist};
    for (const QString &name : names) {
        std::optional<PlaylistModel> stored = co_await controller->playlist().load(name);
        if (!stored) {
            PlaylistModel playlist(0, name);
            co_await controller->playlist().save(playlist);
        }
    }
}

QCoro::Task<bool> DatabaseController::_addColumn(std::shared_ptr<DatabaseController> controller) {
    auto database = controller->database();
    const QList<SqlRow> columns = co_await database->rawQuery(QStringLiteral("PRAGMA table_info(transfer)"));
    for (const SqlRow &column : columns) {
        if (column.value(QStringLiteral("name")).text() == QStringLiteral("source")) {
            co_return false;
        }
    }
    co_await database->execute(QStringLiteral("ALTER TABLE \"transfer\" ADD COLUMN \"source\" TEXT"));
    co_return true;
}

QCoro::Task<> DatabaseController::_addHistoryIndex(std::shared_ptr<DatabaseController> controller) {
    // Without it every page of the history sorts the whole table: paging a
    // history of 100,000 rows took minutes instead of about a second.
    auto database = controller->database();
    co_await database->execute(historyIndexDefinition());
}

TransferDAOQueue &DatabaseController::transfer() {
    if (!_transfer) {
        _transfer = std::make_unique<TransferDAOQueue>(_database, _runner);
    }
    return *_transfer;
}

FileDAOQueue &DatabaseController::file() {
    if (!_file) {
        _file = std::make_unique<FileDAOQueue>(_database, _runner);
    }
    return *_file;
}

PlaylistDAOQueue &DatabaseController::playlist() {
    if (!_playlist) {
        _playlist = std::make_unique<PlaylistDAOQueue>(_database, _runner);
    }
    return *_playlist;
}
