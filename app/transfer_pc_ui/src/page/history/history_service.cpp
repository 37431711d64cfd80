#include "app/transfer_pc_ui/src/page/history/history_service.h"

#include "app/database/controller/database_controller.h"

#include <algorithm>

HistoryService::Store HistoryService::applicationDatabase() {
    Store store;
    store.getCount = []() -> QCoro::Task<qint64> {
        const qint64 count = co_await DatabaseController::shared().transfer().getCount();
        co_return count;
    };
    store.fetch = [](qint64 limit, qint64 offset) -> QCoro::Task<QList<TransferModel>> {
        QList<TransferModel> page = co_await DatabaseController::shared().transfer().fetch(limit, offset);
        co_return page;
    };
    return store;
}

QCoro::Task<QList<TransferModel>> HistoryService::fetchMore() {
    const qint64 count = co_await _store.getCount();
    const qint64 left = count - offset;
    if (left <= 0) {
        // Nothing past the cursor; asking with a limit of 0 or less would
        // read the whole table (or move the cursor back).
        co_return QList<TransferModel>();
    }
    const qint64 limit = std::min(pageSize, left);
    QList<TransferModel> page = co_await _store.fetch(limit, offset);
    offset += limit;
    co_return page;
}
