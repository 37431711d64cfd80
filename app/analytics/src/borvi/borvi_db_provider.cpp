#include "app/analytics/src/borvi/borvi_db_provider.h"

#include "app/common/string_path_extension.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

const QString BorviDbProvider::fileName = QStringLiteral("borvi.db");
const QString BorviDbProvider::tableName = QStringLiteral("log");
const QString BorviDbProvider::createTable =
    QStringLiteral("CREATE TABLE IF NOT EXISTS log (id INTEGER PRIMARY KEY AUTOINCREMENT, header TEXT, events TEXT, "
                   "lat TEXT, lng TEXT)");

BorviDbProvider &BorviDbProvider::instance() {
    static BorviDbProvider provider;
    return provider;
}

void BorviDbProvider::reset() {
    _database.reset();
}

QCoro::Task<> BorviDbProvider::init(QString folder) {
    co_await _open(std::move(folder));
}

QCoro::Task<> BorviDbProvider::_open(QString folder) {
    // The folder is a product path text; its separator is the platform's.
    const QString joined = folder.contains(QLatin1Char('\\')) ? folder + QStringLiteral("\\") + fileName
                                                              : folder + QDir::separator() + fileName;
    const QString path = StringPathExtension::nativePath(joined);
    QDir().mkpath(QFileInfo(path).absolutePath());
    SqliteOpenOptions options;
    options.version = 1;
    options.onCreate = [](std::shared_ptr<SqliteDatabase> db, int) -> QCoro::Task<> { co_await _createDb(db); };
    _database = co_await SqliteDatabase::open(path, options);
    qInfo().noquote() << "BorviDbProvider _open";
}

QCoro::Task<> BorviDbProvider::_createDb(std::shared_ptr<SqliteDatabase> database) {
    try {
        co_await database->execute(createTable);
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("建表失败.") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> BorviDbProvider::saveItems(BorviLog log) {
    auto db = _database;
    try {
        if (!db) {
            throw std::runtime_error("the event store is not open");
        }
        SqlRow row{{QStringLiteral("header"), log.header},
                   {QStringLiteral("events"), log.events},
                   {QStringLiteral("lat"), SqlValue()},
                   {QStringLiteral("lng"), SqlValue()},
                   {QStringLiteral("id"), SqlValue()}};
        const qint64 id = co_await db->insert(tableName, row);
        qInfo().noquote() << "BorviDbProvider saveItems" << id;
    } catch (const std::exception &) {
        qInfo().noquote() << QStringLiteral("插入失败.");
    }
}

QCoro::Task<QList<BorviLog>> BorviDbProvider::getItems() {
    auto db = _database;
    if (!db) {
        throw std::runtime_error("the event store is not open");
    }
    SqliteQuery query;
    query.columns = {QStringLiteral("id"), QStringLiteral("header"), QStringLiteral("events"), QStringLiteral("lat"),
                     QStringLiteral("lng")};
    query.orderBy = QStringLiteral("id ASC");
    query.limit = 50;
    query.offset = 0;
    const QList<SqlRow> rows = co_await db->query(tableName, query);
    qInfo().noquote() << "BorviDbProvider getItems" << rows.size();
    QList<BorviLog> logs;
    for (const SqlRow &row : rows) {
        BorviLog log;
        log.id = row.requiredInteger(QStringLiteral("id"));
        log.header = row.requiredText(QStringLiteral("header"));
        log.events = row.requiredText(QStringLiteral("events"));
        log.lat = row.optionalText(QStringLiteral("lat"));
        log.lng = row.optionalText(QStringLiteral("lng"));
        logs.append(log);
    }
    co_return logs;
}

QCoro::Task<> BorviDbProvider::deleteItems(QList<BorviLog> logs) {
    auto db = _database;
    if (!db) {
        throw std::runtime_error("the event store is not open");
    }
    SqliteBatch batch = db->batch();
    QList<SqlValue> ids;
    QStringList marks;
    for (const BorviLog &log : logs) {
        if (log.id) {
            ids.append(*log.id);
            marks.append(QStringLiteral("?"));
        }
    }
    if (!ids.isEmpty()) {
        batch.remove(tableName, QStringLiteral("id") + QStringLiteral(" in ( ") + marks.join(QLatin1Char(',')) +
                                    QStringLiteral(" )"),
                     ids);
    }
    const QList<SqlResult> results = co_await batch.commit();
    QStringList described;
    for (const SqlResult &r : results) {
        described.append(QString::number(r.number));
    }
    qInfo().noquote() << "BorviDbProvider deleteItems result = [" + described.join(QStringLiteral(", ")) + "]";
}
