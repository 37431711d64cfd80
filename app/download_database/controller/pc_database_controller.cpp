#include "app/download_database/controller/pc_database_controller.h"

#include "app/common/string_path_extension.h"
#include "app/database/controller/database_folder.h"

std::shared_ptr<PCDatabaseController> PCDatabaseController::_shared;

const QString &PCDatabaseController::tableDefinition() {
    static const QString statement = QStringLiteral("CREATE TABLE IF NOT EXISTS \"download\" (\n"
                                                    "\"id\" TEXT PRIMARY KEY,\n"
                                                    "\"name\" TEXT NOT NULL,\n"
                                                    "\"cover\" TEXT,\n"
                                                    "\"path\" TEXT,\n"
                                                    "\"size\" INTEGER NOT NULL,\n"
                                                    "\"source\" TEXT NOT NULL,\n"
                                                    "\"type\" TEXT NOT NULL,\n"
                                                    "\"duration\" INTEGER,\n"
                                                    "\"bytes\" INTEGER,\n"
                                                    "\"state\" TEXT NOT NULL,\n"
                                                    "\"startTimestamp\" INTEGER,\n"
                                                    "\"endTimestamp\" INTEGER,\n"
                                                    "\"url\" TEXT\n"
                                                    ")");
    return statement;
}

PCDatabaseController::PCDatabaseController(std::shared_ptr<SqliteDatabase> database)
    : _database(std::move(database)), _runner(maxConcurrentCount) {}

QCoro::Task<> PCDatabaseController::setup(QString path) {
    co_await DatabaseFolder::createFor(path);
    std::shared_ptr<PCDatabaseController> controller = co_await _open(path);
    _shared = controller;
}

PCDatabaseController &PCDatabaseController::shared() {
    if (!_shared) {
        throw DownloadDatabaseNotReady("PCDatabaseController used before setup completed");
    }
    return *_shared;
}

bool PCDatabaseController::isSetUp() {
    return _shared != nullptr;
}

QCoro::Task<std::shared_ptr<PCDatabaseController>> PCDatabaseController::_open(QString path) {
    SqliteOpenOptions options;
    options.version = version;
    options.onCreate = &PCDatabaseController::createTable;
    options.readOnly = false;
    options.singleInstance = true;
    auto database = co_await SqliteDatabase::open(StringPathExtension::nativePath(path), std::move(options));
    co_return std::make_shared<PCDatabaseController>(std::move(database));
}

QCoro::Task<> PCDatabaseController::createTable(std::shared_ptr<SqliteDatabase> database, int) {
    co_await database->execute(tableDefinition());
}

DownloadDaoWrapper &PCDatabaseController::download() {
    if (!_download) {
        _download = std::make_unique<DownloadDaoWrapper>(_runner, _database);
    }
    return *_download;
}
