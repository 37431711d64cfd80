#include "app/common/sql/sqlite_connection.h"

#include "app/common/sql/sqlite_error.h"

#include <sqlite3.h>

#include <QDebug>
#include <QtGlobal>

#include <string>

namespace {

// Resets a statement when a run ends, however it ends, so that a cached
// statement never keeps a read transaction open or old arguments bound.
struct ResetOnExit {
    sqlite3_stmt *statement;
    ~ResetOnExit() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

bool onlyBlanks(const char *text) {
    for (; text && *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != ';') {
            return false;
        }
    }
    return true;
}

SqlValue columnValue(sqlite3_stmt *statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return SqlValue(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return SqlValue(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return SqlValue(QByteArray(data, sqlite3_column_bytes(statement, column)));
    }
    default:
        return SqlValue();
    }
}

} // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString &path, bool readOnly) {
    sqlite3 *db = nullptr;
    // One thread uses the connection at a time (the worker), so SQLite's own
    // connection mutex is not needed.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) |
                      SQLITE_OPEN_NOMUTEX;
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        throw SqliteError(code, QStringLiteral("cannot open %1: %2").arg(path, message));
    }
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
    sqlite3_extended_result_codes(db, 1);
    // Only one connection per file exists in a window instance; the timeout
    // covers another process holding a lock for a moment.
    sqlite3_busy_timeout(db, 5000);
    // Reading the header makes a file that is not a database fail now rather
    // than at its first row operation.
    connection->userVersion();
    if (!readOnly) {
        // Write-ahead logging: a commit is one append to the log, and a
        // process killed at any point leaves every committed transaction in
        // place (the next open replays the log). synchronous=NORMAL syncs
        // at checkpoints; only a power cut can cost the newest commits, and
        // even then the file stays consistent.
        //
        // A file system without the shared memory or locks that the log
        // needs refuses it, and SQLite answers the mode it kept (a rollback
        // journal). There NORMAL could leave a power cut with a corrupt
        // file, so every commit is synced in full instead.
        const SqlResult answer = connection->run(SqlStatement{"PRAGMA journal_mode=WAL", {}, SqlStatement::Answer::rows});
        const std::optional<QString> mode =
            answer.rows.isEmpty() ? std::nullopt : answer.rows.first().values().value(0).text();
        if (mode && mode->compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
            connection->executeScript("PRAGMA synchronous=NORMAL");
        } else {
            connection->executeScript("PRAGMA synchronous=FULL");
            qWarning().noquote() << "SQLite:" << path << "cannot use a write-ahead log here (journal mode"
                                 << mode.value_or(QStringLiteral("unknown")) << "); every commit is synced in full";
        }
    }
    return connection;
}

SqliteConnection::SqliteConnection(sqlite3 *db) : _db(db), _thread(std::this_thread::get_id()) {}

SqliteConnection::~SqliteConnection() {
    for (const CachedStatement &cached : std::as_const(_cache)) {
        sqlite3_finalize(cached.statement);
    }
    _cache.clear();
    // Every statement is finalized, so close cannot be refused as busy.
    sqlite3_close(_db);
}

void SqliteConnection::checkThread() const {
    Q_ASSERT_X(_thread == std::this_thread::get_id(), "SqliteConnection",
               "a connection is used only on the worker thread that opened it");
}

void SqliteConnection::fail(int code) const {
    throw SqliteError(sqlite3_extended_errcode(_db) ? sqlite3_extended_errcode(_db) : code,
                      QString::fromUtf8(sqlite3_errmsg(_db)));
}

sqlite3_stmt *SqliteConnection::prepared(const QByteArray &sql) {
    auto found = _cache.find(sql);
    if (found != _cache.end()) {
        found->lastUse = ++_useCounter;
        return found->statement;
    }
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, &tail);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
    if (!statement) {
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("empty statement"));
    }
    const char *end = sql.constData() + sql.size();
    if (tail && tail < end && !onlyBlanks(std::string(tail, end).c_str())) {
        sqlite3_finalize(statement);
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("one statement per call: ") + QString::fromUtf8(sql));
    }
    if (_cache.size() >= statementCacheSize) {
        auto oldest = _cache.begin();
        for (auto it = _cache.begin(); it != _cache.end(); ++it) {
            if (it->lastUse < oldest->lastUse) {
                oldest = it;
            }
        }
        sqlite3_finalize(oldest->statement);
        _cache.erase(oldest);
    }
    _cache.insert(sql, CachedStatement{statement, ++_useCounter});
    return statement;
}

SqlResult SqliteConnection::run(const SqlStatement &request) {
    checkThread();
    sqlite3_stmt *statement = prepared(request.sql);
    ResetOnExit reset{statement};

    const int expected = sqlite3_bind_parameter_count(statement);
    if (expected != request.args.size()) {
        throw SqliteError(SQLITE_RANGE, QStringLiteral("statement takes %1 arguments, %2 given: %3")
                                            .arg(expected)
                                            .arg(request.args.size())
                                            .arg(QString::fromUtf8(request.sql)));
    }
    for (int i = 0; i < expected; ++i) {
        const SqlValue &arg = request.args.at(i);
        int rc = SQLITE_OK;
        switch (arg.kind()) {
        case SqlValue::Kind::null:
            rc = sqlite3_bind_null(statement, i + 1);
            break;
        case SqlValue::Kind::integer:
            rc = sqlite3_bind_int64(statement, i + 1, *arg.integer());
            break;
        case SqlValue::Kind::real:
            rc = sqlite3_bind_double(statement, i + 1, *arg.real());
            break;
        case SqlValue::Kind::text: {
            const QByteArray utf8 = arg.text()->toUtf8();
            rc = sqlite3_bind_text64(statement, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case SqlValue::Kind::blob: {
            const QByteArray bytes = *arg.blob();
            // A zero-length blob still binds as a blob, not as NULL.
            rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(statement, i + 1, 0)
                                 : sqlite3_bind_blob64(statement, i + 1, bytes.constData(),
                                                       sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            fail(rc);
        }
    }

    SqlResult result;
    QStringList columns;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            fail(rc);
        }
        if (request.answer != SqlStatement::Answer::rows) {
            continue;
        }
        const int count = sqlite3_column_count(statement);
        if (columns.isEmpty() && count > 0) {
            for (int c = 0; c < count; ++c) {
                columns.append(QString::fromUtf8(sqlite3_column_name(statement, c)));
            }
        }
        QList<SqlValue> values;
        values.reserve(count);
        for (int c = 0; c < count; ++c) {
            values.append(columnValue(statement, c));
        }
        // Every row shares the one implicitly shared list of names.
        result.rows.append(SqlRow(columns, std::move(values)));
    }
    switch (request.answer) {
    case SqlStatement::Answer::changes:
        result.number = sqlite3_changes64(_db);
        break;
    case SqlStatement::Answer::insertId:
        result.number = sqlite3_changes64(_db) > 0 ? sqlite3_last_insert_rowid(_db) : 0;
        break;
    case SqlStatement::Answer::nothing:
    case SqlStatement::Answer::rows:
        break;
    }
    return result;
}

QList<SqlResult> SqliteConnection::runInTransaction(const QList<SqlStatement> &statements) {
    checkThread();
    executeScript("BEGIN IMMEDIATE");
    QList<SqlResult> results;
    results.reserve(statements.size());
    try {
        for (const SqlStatement &statement : statements) {
            results.append(run(statement));
        }
        executeScript("COMMIT");
    } catch (...) {
        if (inTransaction()) {
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw;
    }
    return results;
}

void SqliteConnection::executeScript(const char *sql) {
    checkThread();
    char *message = nullptr;
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(_db));
        sqlite3_free(message);
        throw SqliteError(sqlite3_extended_errcode(_db), text);
    }
}

qint64 SqliteConnection::userVersion() {
    const SqlResult result = run(SqlStatement{"PRAGMA user_version", {}, SqlStatement::Answer::rows});
    return result.rows.isEmpty() ? 0 : result.rows.first().values().value(0).integer().value_or(0);
}

bool SqliteConnection::inTransaction() const {
    return sqlite3_get_autocommit(_db) == 0;
}
