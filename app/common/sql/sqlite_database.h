// The asynchronous SQLite layer: an open database whose statements run on a
// worker thread of its own and whose results come back on the event loop of
// the thread that asked.
//
// Rules this layer keeps for every caller:
// - Values never enter SQL text. Every value is a bound argument; the SQL
//   text (table and column names, where clauses with "?", orderings) comes
//   from the code only. Identifiers given to insert/update/query are quoted.
// - One connection per database, used only on its worker (a one-thread
//   pool whose thread never expires), with a cache of prepared statements.
// - Each call is one job on the worker; a batch is one job and one
//   transaction, so its statements commit together or not at all.
//
// Handles are shared: `std::shared_ptr<SqliteDatabase>`. A call keeps its
// database alive until it completes.
#pragma once

#include "app/common/sql/sql_value.h"
#include "app/common/sql/sqlite_connection.h"
#include "app/common/sql/sqlite_error.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class SqliteDatabase;

/// How a database is opened.
struct SqliteOpenOptions {
    /// The schema version the code expects (PRAGMA user_version). A file
    /// whose version is still 0 is new: `onCreate` runs, and the version is
    /// set, in one transaction. 0 here leaves the version alone.
    int version = 0;
    /// Makes the tables of a new file. Runs with the open handle and `version`.
    std::function<QCoro::Task<>(std::shared_ptr<SqliteDatabase>, int)> onCreate;
    bool readOnly = false;
    /// While a database of the same path is open, opening it again in this
    /// process answers that same handle instead of a second connection.
    bool singleInstance = true;
};

/// SQLite's conflict rules for insert and update ("INSERT OR REPLACE" ...).
enum class SqliteConflict { none, rollback, abort, fail, ignore, replace };

/// A structured query: the columns (empty: every column), an optional
/// condition with "?" placeholders and its arguments, an ordering, and
/// a limit and offset (bound as arguments too).
struct SqliteQuery {
    QStringList columns;
    QString where;
    QList<SqlValue> whereArgs;
    QString orderBy;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
};

namespace SqliteStatements {
// The statement texts the layer builds; public for the batch and for tests.
QString quoteIdentifier(const QString &name);
SqlStatement insert(const QString &table, const SqlRow &values, SqliteConflict conflict);
SqlStatement update(const QString &table, const SqlRow &values, const QString &where,
                    const QList<SqlValue> &whereArgs, SqliteConflict conflict);
SqlStatement remove(const QString &table, const QString &where, const QList<SqlValue> &whereArgs);
SqlStatement query(const QString &table, const SqliteQuery &query);
} // namespace SqliteStatements

/// Statements collected on the loop and run as one job inside one
/// transaction. `commit` answers one result per statement, in order.
class SqliteBatch {
public:
    void execute(const QString &sql, QList<SqlValue> args = {});
    void rawQuery(const QString &sql, QList<SqlValue> args = {});
    void insert(const QString &table, const SqlRow &values, SqliteConflict conflict = SqliteConflict::none);
    void update(const QString &table, const SqlRow &values, const QString &where = {},
                const QList<SqlValue> &whereArgs = {}, SqliteConflict conflict = SqliteConflict::none);
    void remove(const QString &table, const QString &where = {}, const QList<SqlValue> &whereArgs = {});

    qsizetype size() const { return _statements.size(); }

    /// Runs everything in one transaction; on a failure nothing is kept and
    /// the failure is thrown.
    QCoro::Task<QList<SqlResult>> commit();

private:
    friend class SqliteDatabase;
    explicit SqliteBatch(std::shared_ptr<SqliteDatabase> database) : _database(std::move(database)) {}
    std::shared_ptr<SqliteDatabase> _database;
    QList<SqlStatement> _statements;
};

class SqliteDatabase : public std::enable_shared_from_this<SqliteDatabase> {
public:
    /// Opens the file at the path (a path of this machine), creating it
    /// unless read-only. Fails with SqliteError when the file cannot be
    /// opened or is not a database, or when `onCreate` fails (the new file
    /// then keeps version 0 and no half-made schema).
    static QCoro::Task<std::shared_ptr<SqliteDatabase>> open(QString path, SqliteOpenOptions options);

    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    const QString &path() const { return _path; }

    /// One statement, nothing answered.
    QCoro::Task<> execute(QString sql, QList<SqlValue> args = {});
    /// One statement, its rows.
    QCoro::Task<QList<SqlRow>> rawQuery(QString sql, QList<SqlValue> args = {});
    /// A limit of zero or less answers no rows without running anything
    /// (SQLite itself would read a negative limit as "no limit").
    QCoro::Task<QList<SqlRow>> query(QString table, SqliteQuery query = {});
    /// The new row's id, 0 when no row was inserted (an ignored conflict).
    QCoro::Task<qint64> insert(QString table, SqlRow values, SqliteConflict conflict = SqliteConflict::none);
    /// The number of rows changed.
    QCoro::Task<qint64> update(QString table, SqlRow values, QString where = {}, QList<SqlValue> whereArgs = {},
                               SqliteConflict conflict = SqliteConflict::none);
    /// The number of rows deleted.
    QCoro::Task<qint64> remove(QString table, QString where = {}, QList<SqlValue> whereArgs = {});
    QCoro::Task<qint64> userVersion();

    SqliteBatch batch() { return SqliteBatch(shared_from_this()); }

    /// Closes the connection on its worker. Later calls fail. Dropping the
    /// last handle closes it too, without waiting: the worker closes the
    /// connection after the jobs it still has and then ends by itself. At
    /// process exit every such close is finished before the process ends.
    QCoro::Task<> close();

    /// Connections whose last handle has gone and that are still closing on
    /// their workers (those that have closed are freed by this call).
    static int closingCount();
    /// Waits until every such connection is closed.
    static void finishClosing();

    /// Runs one statement (the building block of the calls above).
    QCoro::Task<SqlResult> run(SqlStatement statement);
    /// Runs statements in one transaction, one job.
    QCoro::Task<QList<SqlResult>> runInTransaction(QList<SqlStatement> statements);

    struct Worker;

private:
    SqliteDatabase(QString path, std::shared_ptr<Worker> worker);
    static QCoro::Task<std::shared_ptr<SqliteDatabase>> openNew(QString path, SqliteOpenOptions options);
    QCoro::Task<> prepareSchema(SqliteOpenOptions options);

    QString _path;
    std::shared_ptr<Worker> _worker;
};
