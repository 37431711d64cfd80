// The paging cursor of the transfer history: pages of the table "transfer",
// newest first, read through the table's queued store.
#pragma once

#include "app/database/model/transfer_model.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>

class HistoryService {
public:
    static constexpr qint64 defaultPageSize = 500;

    /// How the table is read: its row count, and a page (limit, offset)
    /// newest first. By default the application database's store.
    struct Store {
        std::function<QCoro::Task<qint64>()> getCount;
        std::function<QCoro::Task<QList<TransferModel>>(qint64 limit, qint64 offset)> fetch;
    };
    /// DatabaseController::shared().transfer(), looked up at each call.
    static Store applicationDatabase();

    explicit HistoryService(Store store = applicationDatabase(), qint64 pageSize = defaultPageSize)
        : pageSize(pageSize), _store(std::move(store)) {}

    /// The next page: at most `pageSize` rows from `offset`; empty once no
    /// row lies past `offset`. A failed read fails and moves nothing.
    QCoro::Task<QList<TransferModel>> fetchMore();

    /// Rows already read; 0 at start.
    qint64 offset = 0;
    const qint64 pageSize;

private:
    Store _store;
};
