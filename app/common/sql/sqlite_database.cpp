#include "app/common/sql/sqlite_database.h"

#include "app/common/async.h"

#include <sqlite3.h>

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <variant>
#include <vector>

// The worker: a pool of exactly one thread that never expires, so the
// connection is made, used and closed on the same thread, and jobs run in
// the order they were submitted.
struct SqliteDatabase::Worker {
    QThreadPool pool;
    // Touched only by jobs on the pool's thread.
    std::unique_ptr<SqliteConnection> connection;
    // Set by the closing job as its last step, once the connection is closed.
    std::atomic<bool> closed{false};
    Worker() {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
};

namespace {

// What a job hands back to the loop: its value or its failure. Failures
// travel as they are (SqliteError keeps its code) instead of through
// QFuture's own exception wrapping.
template <typename T>
struct JobOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    T take() {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};

template <typename T, typename F>
QFuture<JobOutcome<T>> submit(QThreadPool *pool, F job) {
    auto wrapped = [job = std::move(job)]() -> JobOutcome<T> {
        JobOutcome<T> outcome;
        try {
            if constexpr (std::is_same_v<T, std::monostate>) {
                job();
                outcome.value.emplace();
            } else {
                outcome.value.emplace(job());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    return QtConcurrent::run(pool, std::move(wrapped));
}

SqliteConnection &openConnection(std::unique_ptr<SqliteConnection> &connection) {
    if (!connection) {
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("the database is closed"));
    }
    return *connection;
}

// Open databases of this process by absolute path, for single-instance opens.
// Touched only on the loop's thread. Never destroyed: a database held by a
// static (a controller's shared instance) may close after other statics
// are gone, and still looks itself up here.
QHash<QString, std::weak_ptr<SqliteDatabase>> &openDatabases() {
    static auto *databases = new QHash<QString, std::weak_ptr<SqliteDatabase>>();
    return *databases;
}

QHash<QString, SharedFuture<std::shared_ptr<SqliteDatabase>>> &pendingOpens() {
    static auto *pending = new QHash<QString, SharedFuture<std::shared_ptr<SqliteDatabase>>>();
    return *pending;
}

// Workers of databases whose last handle has gone: each closes its
// connection on its own thread, after whatever it still had queued, and is
// freed here once that is done. Never destroyed, like the registry above.
struct ClosingWorkers {
    std::mutex mutex;
    std::vector<std::shared_ptr<SqliteDatabase::Worker>> workers;
    // Set at process exit, once every closing worker has finished: a handle
    // dropped after that (a static holder destroyed late) closes at once.
    bool exiting = false;
};

ClosingWorkers &closingWorkers() {
    static auto *closing = new ClosingWorkers();
    return *closing;
}

// Frees the workers that have closed; waits for none of the others. The
// caller holds the mutex.
void reapClosed(ClosingWorkers &closing) {
    auto &workers = closing.workers;
    // A closed worker's thread has finished its last job or is about to:
    // destroying its pool waits for that instant and joins the thread.
    workers.erase(std::remove_if(workers.begin(), workers.end(), [](const auto &w) { return w->closed.load(); }),
                  workers.end());
}

// Runs at process exit: every connection still closing finishes before the
// process ends, so each file is left closed (its log folded in) rather than
// cut off.
struct FinishClosingAtExit {
    ~FinishClosingAtExit() {
        SqliteDatabase::finishClosing();
        ClosingWorkers &closing = closingWorkers();
        std::lock_guard<std::mutex> lock(closing.mutex);
        closing.exiting = true;
    }
};

void finishClosingAtExit() {
    // Made at the first open, so it is destroyed before every static that
    // was made earlier (a controller's shared instance among them): those
    // then close their databases at once, on the exiting thread.
    static FinishClosingAtExit guard;
}

QString registryKey(const QString &path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

const char *conflictClause(SqliteConflict conflict) {
    switch (conflict) {
    case SqliteConflict::none:
        return "";
    case SqliteConflict::rollback:
        return " OR ROLLBACK";
    case SqliteConflict::abort:
        return " OR ABORT";
    case SqliteConflict::fail:
        return " OR FAIL";
    case SqliteConflict::ignore:
        return " OR IGNORE";
    case SqliteConflict::replace:
        return " OR REPLACE";
    }
    return "";
}

} // namespace

// ---------------------------------------------------------------------------
// Statement texts

QString SqliteStatements::quoteIdentifier(const QString &name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

SqlStatement SqliteStatements::insert(const QString &table, const SqlRow &values, SqliteConflict conflict) {
    QString sql = QStringLiteral("INSERT%1 INTO %2").arg(QLatin1String(conflictClause(conflict)), quoteIdentifier(table));
    if (values.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList names;
        QStringList marks;
        for (const QString &column : values.columns()) {
            names.append(quoteIdentifier(column));
            marks.append(QStringLiteral("?"));
        }
        sql += QStringLiteral(" (%1) VALUES (%2)").arg(names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    }
    return SqlStatement{sql.toUtf8(), values.values(), SqlStatement::Answer::insertId};
}

SqlStatement SqliteStatements::update(const QString &table, const SqlRow &values, const QString &where,
                                      const QList<SqlValue> &whereArgs, SqliteConflict conflict) {
    if (values.isEmpty()) {
        throw std::invalid_argument("an update needs at least one column");
    }
    QStringList sets;
    for (const QString &column : values.columns()) {
        sets.append(quoteIdentifier(column) + QStringLiteral(" = ?"));
    }
    QString sql = QStringLiteral("UPDATE%1 %2 SET %3")
                      .arg(QLatin1String(conflictClause(conflict)), quoteIdentifier(table), sets.join(QLatin1String(", ")));
    if (!where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + where;
    }
    QList<SqlValue> args = values.values();
    args.append(whereArgs);
    return SqlStatement{sql.toUtf8(), std::move(args), SqlStatement::Answer::changes};
}

SqlStatement SqliteStatements::remove(const QString &table, const QString &where, const QList<SqlValue> &whereArgs) {
    QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(table);
    if (!where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + where;
    }
    return SqlStatement{sql.toUtf8(), whereArgs, SqlStatement::Answer::changes};
}

SqlStatement SqliteStatements::query(const QString &table, const SqliteQuery &query) {
    QStringList columns;
    for (const QString &column : query.columns) {
        columns.append(quoteIdentifier(column));
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2")
                      .arg(columns.isEmpty() ? QStringLiteral("*") : columns.join(QLatin1String(", ")),
                           quoteIdentifier(table));
    QList<SqlValue> args = query.whereArgs;
    if (!query.where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + query.where;
    }
    if (!query.orderBy.isEmpty()) {
        sql += QStringLiteral(" ORDER BY ") + query.orderBy;
    }
    if (query.limit || query.offset) {
        // SQLite takes an offset only after a limit; -1 is "no limit".
        sql += QStringLiteral(" LIMIT ?");
        args.append(query.limit.value_or(-1));
    }
    if (query.offset) {
        sql += QStringLiteral(" OFFSET ?");
        args.append(*query.offset);
    }
    return SqlStatement{sql.toUtf8(), std::move(args), SqlStatement::Answer::rows};
}

// ---------------------------------------------------------------------------
// Batch

void SqliteBatch::execute(const QString &sql, QList<SqlValue> args) {
    _statements.append(SqlStatement{sql.toUtf8(), std::move(args), SqlStatement::Answer::nothing});
}

void SqliteBatch::rawQuery(const QString &sql, QList<SqlValue> args) {
    _statements.append(SqlStatement{sql.toUtf8(), std::move(args), SqlStatement::Answer::rows});
}

void SqliteBatch::insert(const QString &table, const SqlRow &values, SqliteConflict conflict) {
    _statements.append(SqliteStatements::insert(table, values, conflict));
}

void SqliteBatch::update(const QString &table, const SqlRow &values, const QString &where,
                         const QList<SqlValue> &whereArgs, SqliteConflict conflict) {
    _statements.append(SqliteStatements::update(table, values, where, whereArgs, conflict));
}

void SqliteBatch::remove(const QString &table, const QString &where, const QList<SqlValue> &whereArgs) {
    _statements.append(SqliteStatements::remove(table, where, whereArgs));
}

QCoro::Task<QList<SqlResult>> SqliteBatch::commit() {
    auto database = _database;
    auto statements = _statements;
    co_return co_await database->runInTransaction(std::move(statements));
}

// ---------------------------------------------------------------------------
// Database

SqliteDatabase::SqliteDatabase(QString path, std::shared_ptr<Worker> worker)
    : _path(std::move(path)), _worker(std::move(worker)) {}

SqliteDatabase::~SqliteDatabase() {
    auto &databases = openDatabases();
    const QString key = registryKey(_path);
    auto found = databases.find(key);
    if (found != databases.end() && found->expired()) {
        databases.erase(found);
    }
    // The worker closes the connection after whatever is still queued and
    // keeps itself until then; nothing of this object is needed for it, so
    // the thread that dropped the last handle (the loop) does not wait.
    std::shared_ptr<Worker> worker = std::move(_worker);
    Worker *w = worker.get();
    auto closeJob = [w] {
        w->connection.reset();
        w->closed.store(true);
    };
    w->pool.start(closeJob);
    ClosingWorkers &closing = closingWorkers();
    std::unique_lock<std::mutex> lock(closing.mutex);
    if (closing.exiting) {
        lock.unlock();
        w->pool.waitForDone();
        return;
    }
    reapClosed(closing);
    closing.workers.push_back(std::move(worker));
}

int SqliteDatabase::closingCount() {
    ClosingWorkers &closing = closingWorkers();
    std::lock_guard<std::mutex> lock(closing.mutex);
    reapClosed(closing);
    return int(closing.workers.size());
}

void SqliteDatabase::finishClosing() {
    ClosingWorkers &closing = closingWorkers();
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(closing.mutex);
        workers = std::move(closing.workers);
        closing.workers.clear();
    }
    for (const auto &worker : workers) {
        worker->pool.waitForDone();
    }
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteDatabase::open(QString path, SqliteOpenOptions options) {
    if (!options.singleInstance) {
        co_return co_await openNew(std::move(path), std::move(options));
    }
    const QString key = registryKey(path);
    if (auto existing = openDatabases().value(key).lock()) {
        co_return existing;
    }
    if (pendingOpens().contains(key)) {
        // Someone is opening this very file: share that outcome.
        auto pending = pendingOpens().value(key);
        co_return co_await pending;
    }
    Promise<std::shared_ptr<SqliteDatabase>> promise;
    pendingOpens().insert(key, promise.future());
    try {
        auto database = co_await openNew(path, std::move(options));
        pendingOpens().remove(key);
        openDatabases().insert(key, database);
        promise.setValue(database);
        co_return database;
    } catch (...) {
        pendingOpens().remove(key);
        promise.setException(std::current_exception());
        throw;
    }
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteDatabase::openNew(QString path, SqliteOpenOptions options) {
    finishClosingAtExit();
    closingCount(); // frees the workers that have closed since
    auto worker = std::make_shared<Worker>();
    Worker *w = worker.get();
    const bool readOnly = options.readOnly;
    auto openJob = [w, path, readOnly] { w->connection = SqliteConnection::open(path, readOnly); };
    auto opened = submit<std::monostate>(&w->pool, openJob);
    auto outcome = co_await opened;
    outcome.take();

    std::shared_ptr<SqliteDatabase> database(new SqliteDatabase(path, std::move(worker)));
    co_await database->prepareSchema(std::move(options));
    co_return database;
}

QCoro::Task<> SqliteDatabase::prepareSchema(SqliteOpenOptions options) {
    auto self = shared_from_this();
    if (options.version <= 0 || options.readOnly) {
        co_return;
    }
    const qint64 current = co_await userVersion();
    if (current >= options.version) {
        co_return;
    }
    const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(options.version);
    Worker *worker = _worker.get();
    // The tables of a new file and its version are committed together: a
    // file left behind by a failed or killed creation still reads as new.
    auto beginJob = [worker] { openConnection(worker->connection).executeScript("BEGIN IMMEDIATE"); };
    auto begun = submit<std::monostate>(&worker->pool, beginJob);
    auto beginOutcome = co_await begun;
    beginOutcome.take();

    std::exception_ptr failure;
    try {
        if (current == 0 && options.onCreate) {
            co_await options.onCreate(self, options.version);
        }
        auto commitJob = [worker, setVersion] {
            SqliteConnection &connection = openConnection(worker->connection);
            connection.executeScript(setVersion.constData());
            connection.executeScript("COMMIT");
        };
        auto committed = submit<std::monostate>(&worker->pool, commitJob);
        auto commitOutcome = co_await committed;
        commitOutcome.take();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto rollbackJob = [worker] {
            SqliteConnection &connection = openConnection(worker->connection);
            if (connection.inTransaction()) {
                connection.executeScript("ROLLBACK");
            }
        };
        auto rolledBack = submit<std::monostate>(&worker->pool, rollbackJob);
        co_await rolledBack; // a failed rollback changes nothing: the first failure is the one to report
        std::rethrow_exception(failure);
    }
}

QCoro::Task<SqlResult> SqliteDatabase::run(SqlStatement statement) {
    auto self = shared_from_this();
    Worker *worker = _worker.get();
    auto job = [worker, statement] { return openConnection(worker->connection).run(statement); };
    auto future = submit<SqlResult>(&worker->pool, job);
    auto outcome = co_await future;
    co_return outcome.take();
}

QCoro::Task<QList<SqlResult>> SqliteDatabase::runInTransaction(QList<SqlStatement> statements) {
    auto self = shared_from_this();
    Worker *worker = _worker.get();
    auto job = [worker, statements] { return openConnection(worker->connection).runInTransaction(statements); };
    auto future = submit<QList<SqlResult>>(&worker->pool, job);
    auto outcome = co_await future;
    co_return outcome.take();
}

QCoro::Task<> SqliteDatabase::execute(QString sql, QList<SqlValue> args) {
    SqlStatement statement{sql.toUtf8(), std::move(args), SqlStatement::Answer::nothing};
    co_await run(std::move(statement));
}

QCoro::Task<QList<SqlRow>> SqliteDatabase::rawQuery(QString sql, QList<SqlValue> args) {
    SqlStatement statement{sql.toUtf8(), std::move(args), SqlStatement::Answer::rows};
    SqlResult result = co_await run(std::move(statement));
    co_return std::move(result.rows);
}

QCoro::Task<QList<SqlRow>> SqliteDatabase::query(QString table, SqliteQuery query) {
    // SQLite reads a negative LIMIT as "no limit"; a page of zero or fewer
    // rows is an empty page, and needs no statement at all.
    if (query.limit && *query.limit <= 0) {
        co_return QList<SqlRow>();
    }
    SqlStatement statement = SqliteStatements::query(table, query);
    SqlResult result = co_await run(std::move(statement));
    co_return std::move(result.rows);
}

QCoro::Task<qint64> SqliteDatabase::insert(QString table, SqlRow values, SqliteConflict conflict) {
    SqlStatement statement = SqliteStatements::insert(table, values, conflict);
    SqlResult result = co_await run(std::move(statement));
    co_return result.number;
}

QCoro::Task<qint64> SqliteDatabase::update(QString table, SqlRow values, QString where, QList<SqlValue> whereArgs,
                                           SqliteConflict conflict) {
    SqlStatement statement = SqliteStatements::update(table, values, where, whereArgs, conflict);
    SqlResult result = co_await run(std::move(statement));
    co_return result.number;
}

QCoro::Task<qint64> SqliteDatabase::remove(QString table, QString where, QList<SqlValue> whereArgs) {
    SqlStatement statement = SqliteStatements::remove(table, where, whereArgs);
    SqlResult result = co_await run(std::move(statement));
    co_return result.number;
}

QCoro::Task<qint64> SqliteDatabase::userVersion() {
    SqlStatement statement{"PRAGMA user_version", {}, SqlStatement::Answer::rows};
    SqlResult result = co_await run(std::move(statement));
    if (result.rows.isEmpty()) {
        co_return qint64(0);
    }
    co_return result.rows.first().values().value(0).integer().value_or(0);
}

QCoro::Task<> SqliteDatabase::close() {
    auto self = shared_from_this();
    auto &databases = openDatabases();
    const QString key = registryKey(_path);
    auto found = databases.find(key);
    if (found != databases.end() && found->lock() == self) {
        databases.erase(found);
    }
    Worker *worker = _worker.get();
    auto job = [worker] { worker->connection.reset(); };
    auto future = submit<std::monostate>(&worker->pool, job);
    auto outcome = co_await future;
    outcome.take();
}
