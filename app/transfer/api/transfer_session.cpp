#include "app/transfer/api/transfer_session.h"

TransferSession::TransferSession(QString sessionId, TransferType type, std::shared_ptr<TransferRecordList> records)
    : _sessionId(std::move(sessionId)),
      _type(std::move(type)),
      _records(records ? std::move(records) : std::make_shared<TransferRecordList>()) {}

ContentsSessionMessage TransferSession::makeSessionMessage(const QString &from, const QString &to) const {
    return ContentsSessionMessage(from, to, _sessionId, qint64(_records->size()));
}

namespace {

// The records as they stand when a build starts; they stay alive with it.
QCoro::Task<std::vector<ContentItem>> itemsOf(TransferRecordList records, QString sender, QString sessionId) {
    std::vector<ContentItem> items;
    items.reserve(records.size());
    for (const auto &record : records) {
        items.push_back(co_await record->createContentItem(sender, sessionId));
    }
    co_return items;
}

} // namespace

QCoro::Task<ContentItemsMessage> TransferSession::makeItemsMessage(QString from, QString sender, QString to) const {
    TransferRecordList records = *_records;
    const QString sessionId = _sessionId;
    std::vector<ContentItem> items = co_await itemsOf(std::move(records), std::move(sender), sessionId);
    co_return ContentItemsMessage(from, to, std::move(items));
}

QCoro::Task<std::vector<ContentItemsMessage>> TransferSession::makeItemsMessageAllowSplit(QString from, QString sender,
                                                                                          QString to) const {
    TransferRecordList records = *_records;
    const QString sessionId = _sessionId;
    std::vector<ContentItemsMessage> messages;
    if (qsizetype(records.size()) <= itemsPerMessage) {
        std::vector<ContentItem> items = co_await itemsOf(std::move(records), std::move(sender), sessionId);
        messages.emplace_back(from, to, std::move(items));
        co_return messages;
    }
    std::vector<ContentItem> batch;
    for (const auto &record : records) {
        batch.push_back(co_await record->createContentItem(sender, sessionId));
        if (qsizetype(batch.size()) == itemsPerMessage) {
            messages.emplace_back(from, to, batch);
            batch.clear();
        }
    }
    if (!batch.empty()) {
        messages.emplace_back(from, to, std::move(batch));
    }
    co_return messages;
}
