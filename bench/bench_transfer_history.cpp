// Saving and paging a large transfer history through the queued store,
// against the same statements run directly on sqlite3 in the same run.
//
//     bench_transfer_history [rows]        (default 100000)
//
// Both sides use a fresh file in a temporary folder with the same schema and
// the same connection settings (write-ahead log, synchronous=NORMAL). A save
// is one INSERT OR REPLACE in its own transaction on both sides; a page is
// the history page's own paging (500 rows newest first, offset = rows read).
#include "app/database/controller/database_controller.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr qint64 pageSize = 500;
// Saves handed to the queue before the first is awaited: the history
// interceptors save rows as items are registered, without waiting.
constexpr int outstandingSaves = 1000;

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

struct Times {
    double save = 0;
    double page = 0;
    qint64 rowsRead = 0;
};

// ---------------------------------------------------------------------------
// Baseline: the same statements on the sqlite3 C API, one thread, no queue.

void check(int rc, sqlite3 *db, int expected = SQLITE_OK) {
    if (rc != expected) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

void exec(sqlite3 *db, const QString &sql) {
    check(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), db);
}

struct PlainRow {
    std::string text[12]; // the eleven text columns before "size" and "source"
    qint64 number[3] = {0, 0, 0};
};

Times direct(const QString &file, int rows, const std::vector<TransferModel> &models) {
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                          nullptr),
          db);
    exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
    for (const QString &statement : DatabaseController::tableDefinitions()) {
        exec(db, statement);
    }
    exec(db, QStringLiteral("ALTER TABLE \"transfer\" ADD COLUMN \"source\" TEXT"));
    exec(db, DatabaseController::historyIndexDefinition());

    Times times;
    QElapsedTimer timer;
    timer.start();
    const SqlStatement insert = SqliteStatements::insert(QStringLiteral("transfer"), models.front().toJson(),
                                                         SqliteConflict::replace);
    sqlite3_stmt *save = nullptr;
    check(sqlite3_prepare_v2(db, insert.sql.constData(), -1, &save, nullptr), db);
    for (int i = 0; i < rows; ++i) {
        const SqlRow values = models[size_t(i)].toJson();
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
    times.save = timer.restart() / 1000.0;

    sqlite3_stmt *count = nullptr;
    sqlite3_stmt *page = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT COUNT(*) num FROM transfer", -1, &count, nullptr), db);
    check(sqlite3_prepare_v2(db, "SELECT * FROM \"transfer\" ORDER BY timestamp DESC LIMIT ? OFFSET ?", -1, &page,
                             nullptr),
          db);
    qint64 read = 0;
    std::vector<PlainRow> out;
    for (;;) {
        check(sqlite3_step(count), db, SQLITE_ROW);
        const qint64 total = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
        if (read >= total) {
            break;
        }
        const qint64 limit = std::min(pageSize, total - read);
        sqlite3_bind_int64(page, 1, limit);
        sqlite3_bind_int64(page, 2, read);
        out.clear();
        while (sqlite3_step(page) == SQLITE_ROW) {
            PlainRow r;
            int t = 0;
            int n = 0;
            for (int c = 0; c < sqlite3_column_count(page); ++c) {
                if (c >= 11 && c <= 13) {
                    r.number[n++] = sqlite3_column_int64(page, c);
                } else if (const unsigned char *text = sqlite3_column_text(page, c)) {
                    r.text[t++] = reinterpret_cast<const char *>(text);
                } else {
                    r.text[t++].clear();
                }
            }
            out.push_back(std::move(r));
        }
        sqlite3_reset(page);
        times.rowsRead += qint64(out.size());
        read += limit;
    }
    sqlite3_finalize(count);
    sqlite3_finalize(page);
    times.page = timer.restart() / 1000.0;
    sqlite3_close(db);
    return times;
}

// ---------------------------------------------------------------------------
// The product: DatabaseController's queued transfer store.

QCoro::Task<Times> queued(QString windowsPath, int rows, const std::vector<TransferModel> *models) {
    co_await DatabaseController::setupWindows(windowsPath);
    TransferDAOQueue &history = DatabaseController::shared().transfer();
    Times times;
    QElapsedTimer timer;
    timer.start();
    std::vector<QCoro::Task<qint64>> pending;
    pending.reserve(outstandingSaves);
    for (int i = 0; i < rows; ++i) {
        pending.push_back(history.save((*models)[size_t(i)]));
        if (int(pending.size()) == outstandingSaves || i == rows - 1) {
            for (auto &save : pending) {
                co_await save;
            }
            pending.clear();
        }
    }
    times.save = timer.restart() / 1000.0;

    qint64 read = 0;
    for (;;) {
        const qint64 total = co_await history.getCount();
        if (read >= total) {
            break;
        }
        const qint64 limit = std::min(pageSize, total - read);
        const QList<TransferModel> page = co_await history.fetch(limit, read);
        times.rowsRead += page.size();
        read += limit;
    }
    times.page = timer.restart() / 1000.0;
    co_return times;
}

void report(const char *what, int rows, double queue, double baseline) {
    std::printf("%-5s %7d rows  queue %8.3f s (%9.0f rows/s)  direct %8.3f s (%9.0f rows/s)  ratio queue/direct %.2f\n",
                what, rows, queue, rows / queue, baseline, rows / baseline, queue / baseline);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100'000;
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
        auto body = [](QString folder, int count, const std::vector<TransferModel> *all, int *exitCode) -> QCoro::Task<> {
            try {
                const Times baseline = direct(folder + QStringLiteral("/direct.db"), count, *all);
                const Times queue = co_await queued(folder + QStringLiteral("\\queue.db"), count, all);
                if (queue.rowsRead != count || baseline.rowsRead != count) {
                    throw std::runtime_error("a side did not read every row back");
                }
                std::printf("transfer history: %d rows saved one per statement, then paged %lld at a time newest first\n",
                            count, static_cast<long long>(pageSize));
                report("save", count, queue.save, baseline.save);
                report("page", count, queue.page, baseline.page);
                report("both", count, queue.save + queue.page, baseline.save + baseline.page);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "benchmark failed: %s\n", e.what());
                *exitCode = 1;
            }
            QCoreApplication::quit();
        };
        body(dir.path(), rows, &models, &code);
    });
    app.exec();
    return code;
}
