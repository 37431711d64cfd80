// The worker side of a database: one sqlite3 connection and its cache of
// prepared statements. It is made, used and destroyed on the database's one
// worker thread only (SqliteDatabase sees to that); nothing here locks.
#pragma once

#include "app/common/sql/sql_value.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

/// One statement with its bound arguments, and what its caller wants back.
struct SqlStatement {
    enum class Answer {
        nothing,  // run it, answer nothing
        rows,     // the result rows
        changes,  // the number of rows changed
        insertId, // the new row's id, 0 when no row was inserted
    };

    QByteArray sql;
    QList<SqlValue> args;
    Answer answer = Answer::nothing;
};

/// What one statement answered: the rows, or the number of its Answer.
struct SqlResult {
    QList<SqlRow> rows;
    qint64 number = 0;
};

class SqliteConnection {
public:
    /// Opens (and, unless read-only, creates) the file, then reads its header,
    /// so a file that is not a database fails here with SQLITE_NOTADB.
    /// A writable file is switched to write-ahead logging with
    /// synchronous=NORMAL; where the file system refuses the log, it keeps
    /// its rollback journal with synchronous=FULL.
    static std::unique_ptr<SqliteConnection> open(const QString &path, bool readOnly);

    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    /// Runs one statement on its cached prepared form. Throws SqliteError.
    SqlResult run(const SqlStatement &statement);

    /// Runs every statement inside one transaction: either all of them are
    /// committed together or, on the first failure, none (and it throws).
    QList<SqlResult> runInTransaction(const QList<SqlStatement> &statements);

    /// Runs fixed SQL text from the code (no arguments, several statements
    /// allowed) without caching it: transaction control and pragmas.
    void executeScript(const char *sql);

    qint64 userVersion();
    bool inTransaction() const;

    static constexpr int statementCacheSize = 64;

private:
    explicit SqliteConnection(sqlite3 *db);
    sqlite3_stmt *prepared(const QByteArray &sql);
    [[noreturn]] void fail(int code) const;
    void checkThread() const;

    struct CachedStatement {
        sqlite3_stmt *statement = nullptr;
        quint64 lastUse = 0;
    };

    sqlite3 *_db;
    QHash<QByteArray, CachedStatement> _cache;
    quint64 _useCounter = 0;
    std::thread::id _thread;
};
