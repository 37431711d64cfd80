// The transfer history through the queued store, against the same
// statements run directly on the sqlite3 C API (one thread, no queue, no
// models) in the same run.
//
//     bench_transfer_history [rows] [page repeats] [whole-history repeats]
//                                            (default 100000 20 4)
//
// Saves: both sides write a fresh file of their own in a temporary folder,
// with the same schema and connection settings; a save is one INSERT OR
// REPLACE in its own transaction on both sides.
//
// Pages: both sides read the one file the store wrote, while the store's
// connection is open, with the same statement texts (the count, then
// "SELECT * ... ORDER BY timestamp DESC LIMIT ? OFFSET ?"). A history page
// is what the history page asks for: the count, then at most 500 rows
// newest first. The two sides take turns, so a load on the machine falls on
// both alike; each figure is the median of the repeats. The direct side
// reads every column of every row but keeps nothing: the bare cost of the
// query, which the store adds its queue, its worker and its models to.
//
// Lines printed: saves; one queued operation (the count); the newest page
// through the SQLite layer alone (worker and rows, no runner, store or
// models); the newest and the oldest history page through the store; the
// loop thread's share, a page of rows made into models with the columns
// found per row or once per page; the whole history paged by offset both
// ways, and (direct only) by key, for reference.
#include "app/database/controller/database_controller.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr qint64 pageSize = 500;
// Saves handed to the queue before the first is awaited: the history
// interceptors save rows as items are registered, without waiting.
constexpr int outstandingSaves = 1000;
const QString countSql = QStringLiteral("SELECT COUNT(*) num FROM transfer");

TransferModel row(int i) {
    TransferModel model(QStringLiteral("R%1").arg(i), QStringLiteral("SESSION-%1").arg(i / 100),
                        TransferType::receive, TransferState::waiting);
    model.os = QStringLiteral("android");
    model.host = QStringLiteral("u.9b2f0e34-5d7a-4c1e-8f3b-2a6d9e0c7b15");
    model.nickname = QStringLiteral("Pixel of Ana");
    model.metadataid = QStringLiteral("media:%1").arg(i);
    model.name = QStringLiteral("IMG_%1.jpg").arg(i);
    model.path = QStringLiteral("C:\\Users\\ana\\Documents\\Pellandor\\IMG_%1.jpg").arg(i);
    model.type = MediaType::photo;
    model.size = 2'500'000 + i;
    model.changetime = 1'700'000'000'000 + i;
    // Not in insertion order, so the paging really has to order the rows.
    model.timestamp = 1'600'000'000'000 + qint64((i * 7919) % 100'003) * 1000;
    return model;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void check(int rc, sqlite3 *db, int expected = SQLITE_OK) {
    if (rc != expected) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

void exec(sqlite3 *db, const QString &sql) {
    check(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), db);
}

sqlite3 *openDirect(const QString &file) {
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                          nullptr),
          db);
    return db;
}

// ---------------------------------------------------------------------------
// Saves

double saveDirect(const QString &file, const std::vector<TransferModel> &models) {
    sqlite3 *db = openDirect(file);
    exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
    for (const QString &statement : DatabaseController::tableDefinitions()) {
        exec(db, statement);
    }
    exec(db, QStringLiteral("ALTER TABLE \"transfer\" ADD COLUMN \"source\" TEXT"));
    exec(db, DatabaseController::historyIndexDefinition());

    QElapsedTimer timer;
    timer.start();
    const SqlStatement insert = SqliteStatements::insert(QStringLiteral("transfer"), models.front().toJson(),
                                                         SqliteConflict::replace);
    sqlite3_stmt *save = nullptr;
    check(sqlite3_prepare_v2(db, insert.sql.constData(), -1, &save, nullptr), db);
    for (const TransferModel &model : models) {
        const SqlRow values = model.toJson();
        for (int c = 0; c < values.size(); ++c) {
            const SqlValue &v = values.values().at(c);
            if (v.isText()) {
                const QByteArray utf8 = v.text()->toUtf8();
                sqlite3_bind_text(save, c + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            } else if (v.isInteger()) {
                sqlite3_bind_int64(save, c + 1, *v.integer());
            } else {
                sqlite3_bind_null(save, c + 1);
            }
        }
        check(sqlite3_step(save), db, SQLITE_DONE);
        sqlite3_reset(save);
    }
    sqlite3_finalize(save);
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return seconds;
}

QCoro::Task<double> saveQueued(TransferDAOQueue &history, const std::vector<TransferModel> *models) {
    QElapsedTimer timer;
    timer.start();
    std::vector<QCoro::Task<qint64>> pending;
    pending.reserve(outstandingSaves);
    for (size_t i = 0; i < models->size(); ++i) {
        pending.push_back(history.save((*models)[i]));
        if (int(pending.size()) == outstandingSaves || i + 1 == models->size()) {
            for (auto &save : pending) {
                co_await save;
            }
            pending.clear();
        }
    }
    co_return timer.nsecsElapsed() / 1e9;
}

// ---------------------------------------------------------------------------
// Pages

class DirectHistory {
public:
    explicit DirectHistory(const QString &file) : _db(openDirect(file)) {
        SqliteQuery query;
        query.orderBy = QStringLiteral("timestamp DESC");
        query.limit = 1;
        query.offset = 0;
        // The very text the store runs.
        const SqlStatement page = SqliteStatements::query(QStringLiteral("transfer"), query);
        check(sqlite3_prepare_v2(_db, countSql.toUtf8().constData(), -1, &_count, nullptr), _db);
        check(sqlite3_prepare_v2(_db, page.sql.constData(), -1, &_page, nullptr), _db);
        check(sqlite3_prepare_v2(_db, "SELECT * FROM \"transfer\" WHERE timestamp < ? ORDER BY timestamp DESC LIMIT ?",
                                 -1, &_keyset, nullptr),
              _db);
    }
    ~DirectHistory() {
        sqlite3_finalize(_count);
        sqlite3_finalize(_page);
        sqlite3_finalize(_keyset);
        sqlite3_close(_db);
    }

    qint64 count() {
        check(sqlite3_step(_count), _db, SQLITE_ROW);
        const qint64 total = sqlite3_column_int64(_count, 0);
        sqlite3_reset(_count);
        return total;
    }

    // One history page: the count, then the rows from `offset` on.
    qint64 page(qint64 offset) {
        const qint64 total = count();
        const qint64 limit = std::min(pageSize, total - offset);
        if (limit <= 0) {
            return 0;
        }
        sqlite3_bind_int64(_page, 1, limit);
        sqlite3_bind_int64(_page, 2, offset);
        return readRows(_page);
    }

    qint64 wholeHistory() {
        qint64 read = 0;
        for (;;) {
            const qint64 got = page(read);
            if (got == 0) {
                return read;
            }
            read += got;
        }
    }

    // The same rows, each page starting below the last timestamp seen
    // (rows of equal timestamps aside): what the index can do at best.
    qint64 wholeHistoryByKey() {
        qint64 read = 0;
        qint64 below = std::numeric_limits<qint64>::max();
        for (;;) {
            sqlite3_bind_int64(_keyset, 1, below);
            sqlite3_bind_int64(_keyset, 2, pageSize);
            const qint64 got = readRows(_keyset);
            if (got == 0) {
                return read;
            }
            below = _last[2];
            read += got;
        }
    }

private:
    // Every column of every row is read in the form the store needs (texts
    // as UTF-8, numbers as integers); the texts are looked at, not copied.
    qint64 readRows(sqlite3_stmt *statement) {
        qint64 count = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c) {
                if (c >= 11 && c <= 13) {
                    _last[c - 11] = sqlite3_column_int64(statement, c);
                } else if (const unsigned char *text = sqlite3_column_text(statement, c)) {
                    _bytes += qint64(sqlite3_column_bytes(statement, c)) + text[0];
                }
            }
            ++count;
        }
        sqlite3_reset(statement);
        return count;
    }

    sqlite3 *_db;
    sqlite3_stmt *_count = nullptr;
    sqlite3_stmt *_page = nullptr;
    sqlite3_stmt *_keyset = nullptr;
    qint64 _last[3] = {0, 0, 0};
    qint64 _bytes = 0; // keeps the reads from being optimised away
};

QCoro::Task<qint64> queuedPage(TransferDAOQueue &history, qint64 offset) {
    const qint64 total = co_await history.getCount();
    const qint64 limit = std::min(pageSize, total - offset);
    if (limit <= 0) {
        co_return 0;
    }
    const QList<TransferModel> page = co_await history.fetch(limit, offset);
    co_return qint64(page.size());
}

QCoro::Task<qint64> queuedWholeHistory(TransferDAOQueue &history) {
    qint64 read = 0;
    for (;;) {
        const qint64 got = co_await queuedPage(history, read);
        if (got == 0) {
            co_return read;
        }
        read += got;
    }
}

struct SideBySide {
    double queue = 0;
    double direct = 0;
};

// Runs a page `repeats` times on each side, taking turns; medians in seconds.
QCoro::Task<SideBySide> pageSideBySide(TransferDAOQueue &history, DirectHistory &direct, qint64 offset,
                                       int repeats, qint64 expectRows) {
    std::vector<double> queueTimes;
    std::vector<double> directTimes;
    QElapsedTimer timer;
    for (int i = 0; i < repeats; ++i) {
        timer.start();
        const qint64 a = co_await queuedPage(history, offset);
        queueTimes.push_back(timer.nsecsElapsed() / 1e9);
        timer.start();
        const qint64 b = direct.page(offset);
        directTimes.push_back(timer.nsecsElapsed() / 1e9);
        if (a != expectRows || b != expectRows) {
            throw std::runtime_error("a side read another number of rows");
        }
    }
    co_return SideBySide{median(queueTimes), median(directTimes)};
}

QCoro::Task<SideBySide> wholeSideBySide(TransferDAOQueue &history, DirectHistory &direct, int repeats,
                                        qint64 expectRows, double *byKey) {
    std::vector<double> queueTimes;
    std::vector<double> directTimes;
    std::vector<double> keyTimes;
    QElapsedTimer timer;
    for (int i = 0; i < repeats; ++i) {
        timer.start();
        const qint64 a = co_await queuedWholeHistory(history);
        queueTimes.push_back(timer.nsecsElapsed() / 1e9);
        timer.start();
        const qint64 b = direct.wholeHistory();
        directTimes.push_back(timer.nsecsElapsed() / 1e9);
        timer.start();
        direct.wholeHistoryByKey();
        keyTimes.push_back(timer.nsecsElapsed() / 1e9);
        if (a != expectRows || b != expectRows) {
            throw std::runtime_error("a side did not read every row back");
        }
    }
    *byKey = median(keyTimes);
    co_return SideBySide{median(queueTimes), median(directTimes)};
}

void report(const char *what, qint64 rows, const SideBySide &t) {
    std::printf("%-26s %7lld rows  queue %9.3f ms  direct %9.3f ms  ratio queue/direct %.2f\n", what,
                static_cast<long long>(rows), t.queue * 1e3, t.direct * 1e3, t.queue / t.direct);
}

QCoro::Task<> runAll(QString folder, const std::vector<TransferModel> *models, int repeats, int wholeRepeats) {
    const qint64 rows = qint64(models->size());
    std::printf("transfer history of %lld rows; a page is the count and at most %lld rows newest first\n",
                static_cast<long long>(rows), static_cast<long long>(pageSize));

    const double directSave = saveDirect(folder + QStringLiteral("/direct.db"), *models);
    co_await DatabaseController::setupWindows(folder + QStringLiteral("\\pellandor.db"));
    TransferDAOQueue &history = DatabaseController::shared().transfer();
    const double queueSave = co_await saveQueued(history, models);
    report("save, one per statement", rows, SideBySide{queueSave, directSave});

    DirectHistory direct(folder + QStringLiteral("/pellandor.db"));
    const qint64 firstRows = std::min(pageSize, rows);
    // The fixed cost of one queued operation: the count alone.
    {
        std::vector<double> queueTimes;
        std::vector<double> directTimes;
        QElapsedTimer timer;
        for (int i = 0; i < repeats * 10; ++i) {
            timer.start();
            co_await history.getCount();
            queueTimes.push_back(timer.nsecsElapsed() / 1e9);
            timer.start();
            direct.count();
            directTimes.push_back(timer.nsecsElapsed() / 1e9);
        }
        report("count alone (queued)", 1, SideBySide{median(queueTimes), median(directTimes)});
    }
    // The same page through the SQLite layer alone (its worker thread, its
    // rows), without the runner, the store and the models.
    {
        auto database = DatabaseController::shared().database();
        SqliteQuery query;
        query.orderBy = QStringLiteral("timestamp DESC");
        query.limit = std::min(pageSize, rows);
        query.offset = 0;
        std::vector<double> layerTimes;
        std::vector<double> directTimes;
        QElapsedTimer timer;
        for (int i = 0; i < repeats * 5; ++i) {
            timer.start();
            {
                const QList<SqlRow> total = co_await database->rawQuery(countSql);
                const QList<SqlRow> page = co_await database->query(QStringLiteral("transfer"), query);
                if (total.isEmpty() || page.size() != *query.limit) {
                    throw std::runtime_error("the layer read another number of rows");
                }
            }
            layerTimes.push_back(timer.nsecsElapsed() / 1e9);
            timer.start();
            direct.page(0);
            directTimes.push_back(timer.nsecsElapsed() / 1e9);
        }
        report("newest page, layer alone", *query.limit, SideBySide{median(layerTimes), median(directTimes)});
    }
    const SideBySide first = co_await pageSideBySide(history, direct, 0, repeats * 5, firstRows);
    report("history page, newest", firstRows, first);
    const qint64 lastOffset = std::max<qint64>(0, rows - pageSize);
    const SideBySide last = co_await pageSideBySide(history, direct, lastOffset, repeats, rows - lastOffset);
    report("history page, oldest", rows - lastOffset, last);
    {
        // The loop thread's share of a page: its rows made into models,
        // the columns found per row (as for a single row) or once per page.
        auto database = DatabaseController::shared().database();
        SqliteQuery query;
        query.orderBy = QStringLiteral("timestamp DESC");
        query.limit = pageSize;
        const QList<SqlRow> page = co_await database->query(QStringLiteral("transfer"), query);
        std::vector<double> perRow;
        std::vector<double> perPage;
        QElapsedTimer timer;
        qint64 seen = 0;
        for (int i = 0; i < repeats * 5; ++i) {
            timer.start();
            for (const SqlRow &r : page) {
                seen += TransferModel::fromJson(r).name->size();
            }
            perRow.push_back(timer.nsecsElapsed() / 1e9);
            timer.start();
            TransferModel::Reader reader;
            for (const SqlRow &r : page) {
                seen += reader.read(r).name->size();
            }
            perPage.push_back(timer.nsecsElapsed() / 1e9);
        }
        std::printf("%-26s %7lld rows  columns found per row %.3f ms, once per page %.3f ms (%.2fx)%s\n",
                    "rows into models", static_cast<long long>(page.size()), median(perRow) * 1e3,
                    median(perPage) * 1e3, median(perRow) / median(perPage), seen ? "" : " ");
    }
    double byKey = 0;
    const SideBySide whole = co_await wholeSideBySide(history, direct, wholeRepeats, rows, &byKey);
    report("whole history, page by page", rows, whole);
    std::printf("%-26s %7lld rows  (direct, by key instead of offset: %.3f ms; offset paging direct/by key %.2f)\n",
                "", static_cast<long long>(rows), byKey * 1e3, whole.direct / byKey);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100'000;
    const int repeats = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 20;
    const int wholeRepeats = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 4;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::vector<TransferModel> models;
    models.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        models.push_back(row(i));
    }

    int code = 0;
    QTimer::singleShot(0, &app, [&] {
        auto body = [](QString folder, const std::vector<TransferModel> *all, int times, int wholeTimes,
                       int *exitCode) -> QCoro::Task<> {
            try {
                co_await runAll(folder, all, times, wholeTimes);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "benchmark failed: %s\n", e.what());
                *exitCode = 1;
            }
            QCoreApplication::quit();
        };
        body(dir.path(), &models, repeats, wholeRepeats, &code);
    });
    app.exec();
    return code;
}
