// A real "pellandor.db" in a temporary folder, filled through the product's
// own transfer store, for the history page's tests.
#pragma once

#include "coro_test.h"

#include "app/common/async.h"

#include "app/base/absolute_path.h"
#include "app/database/controller/database_controller.h"
#include "app/transfer_pc_ui/src/page/history/history_service.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace historyfake {

/// Epoch milliseconds of a local date and time.
inline qint64 at(int year, int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime).toMSecsSinceEpoch();
}

inline TransferModel row(const QString &id, const QString &session, const QString &name, qint64 timestamp,
                         TransferState state = TransferState::finished, TransferType mode = TransferType::receive,
                         std::optional<QString> path = std::nullopt, qint64 size = 1000) {
    TransferModel model(id, session, mode, state);
    model.os = QStringLiteral("android");
    model.host = QStringLiteral("u.pc");
    model.nickname = QStringLiteral("Pixel");
    model.name = name;
    model.path = std::move(path);
    model.size = size;
    model.changetime = timestamp;
    model.timestamp = timestamp;
    return model;
}

inline QCoro::Task<> saveAll(QList<TransferModel> rows) {
    for (TransferModel &model : rows) {
        co_await DatabaseController::shared().transfer().save(model);
    }
}

/// The count once the gate opens (a free function: it outlives the caller's lambda).
inline QCoro::Task<qint64> countAfter(SharedFuture<void> gate, std::function<QCoro::Task<qint64>()> count) {
    co_await gate;
    const qint64 n = co_await count();
    co_return n;
}

/// Counts the reads of the application database's store; with `gate` set,
/// every count waits for it first.
struct CountingStore {
    std::shared_ptr<std::optional<SharedFuture<void>>> gate = std::make_shared<std::optional<SharedFuture<void>>>();
    std::shared_ptr<int> counts = std::make_shared<int>(0);
    std::shared_ptr<int> fetches = std::make_shared<int>(0);
    std::shared_ptr<QList<std::pair<qint64, qint64>>> asked = std::make_shared<QList<std::pair<qint64, qint64>>>();

    HistoryService::Store store() const {
        HistoryService::Store base = HistoryService::applicationDatabase();
        HistoryService::Store counted;
        auto counts = this->counts;
        auto fetches = this->fetches;
        auto asked = this->asked;
        auto gate = this->gate;
        counted.getCount = [counts, base, gate]() -> QCoro::Task<qint64> {
            ++*counts;
            if (*gate) {
                return countAfter(**gate, base.getCount);
            }
            return base.getCount();
        };
        counted.fetch = [fetches, asked, base](qint64 limit, qint64 offset) {
            ++*fetches;
            asked->append({limit, offset});
            return base.fetch(limit, offset);
        };
        return counted;
    }
};

/// Opens a fresh database in its own folder (the shared path converter is
/// made once per process).
class Database {
public:
    Database() {
        if (!setUpPaths()) {
            test::run(AbsolutePath::setup());
            setUpPaths() = true;
        }
        test::run(DatabaseController::setupWindows(_dir.path() + QStringLiteral("\\pellandor.db")));
    }
    const QTemporaryDir &dir() const { return _dir; }

private:
    static bool &setUpPaths() {
        static bool done = false;
        return done;
    }
    QTemporaryDir _dir;
};

} // namespace historyfake
