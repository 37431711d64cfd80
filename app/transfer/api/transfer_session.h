// A transfer session groups the records one side offers the other in one
// go, in one direction ("send": this PC serves them; "receive": it fetches
// them). A session is shared, not owned, by those that hold it; its record
// list is a shared list object: a send session's list is the caller's own
// list, so a record the caller appends later is part of the session.
#pragma once

#include "app/base/transfer_type.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/message/content_items_message.h"
#include "app/transfer/message/contents_session_message.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

using TransferRecordList = std::vector<std::shared_ptr<TransferRecord>>;

class TransferSession {
public:
    /// Items per content_items message when a session is announced.
    static constexpr qsizetype itemsPerMessage = 8;

    virtual ~TransferSession() = default;

    const QString &sessionId() const { return _sessionId; }
    const TransferType &type() const { return _type; }
    /// The records in announcement order (the shared list itself).
    TransferRecordList &records() const { return *_records; }
    const std::shared_ptr<TransferRecordList> &recordList() const { return _records; }

    /// More than eight records.
    bool needSplit() const { return qsizetype(_records->size()) > itemsPerMessage; }

    /// contents_session with count = the number of records and sid = the id.
    ContentsSessionMessage makeSessionMessage(const QString &from, const QString &to) const;
    /// One content_items message with the items of every record, made one
    /// at a time in record order. Fails when a record cannot be announced.
    QCoro::Task<ContentItemsMessage> makeItemsMessage(QString from, QString sender, QString to) const;
    /// ceil(n / 8) messages of eight items, the last holding the rest; one
    /// message (maybe empty) for eight records or fewer.
    QCoro::Task<std::vector<ContentItemsMessage>> makeItemsMessageAllowSplit(QString from, QString sender,
                                                                             QString to) const;

protected:
    TransferSession(QString sessionId, TransferType type, std::shared_ptr<TransferRecordList> records);

private:
    QString _sessionId;
    TransferType _type;
    std::shared_ptr<TransferRecordList> _records;
};

class AndroidTransferSession : public TransferSession {
public:
    /// `records` none: a new empty list.
    AndroidTransferSession(QString sessionId, TransferType type, std::shared_ptr<TransferRecordList> records = nullptr)
        : TransferSession(std::move(sessionId), std::move(type), std::move(records)) {}
};
