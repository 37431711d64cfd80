// cancel_shared_records: cancels a list of records, in both directions. The
// PC sends it when the user cancels a record and when a backup is cancelled.
#pragma once

#include "app/transfer/api/transfer_enums.h"
#include "app/transfer/message/message.h"

#include <QStringList>

class CancelSharedItemsMessage : public Message {
public:
    /// `shareType` is SEND when the sender was serving the records, RECEIVE
    /// when it was receiving them; the PC always sends start and end 0.
    CancelSharedItemsMessage(const QString &from, const QString &to, QStringList recordIds, ShareType shareType,
                             qint64 start = 0, qint64 end = 0, Header header = {});

    const QStringList &recordIds() const { return _recordIds; }
    ShareType shareType() const { return _shareType; }
    qint64 start() const { return _start; }
    qint64 end() const { return _end; }

    /// Header, packet_type "message", subject "cancel_shared_records",
    /// message {record_ids, share_type, start, end}.
    Json toJson() const override;
    /// msg_ver must be an integer or null; share_type must be 0 or 1 once a
    /// fraction is dropped; record ids that are not texts are taken in their
    /// JSON text form (5 reads as "5").
    static CancelSharedItemsMessage fromJson(const Json &map);

private:
    QStringList _recordIds;
    ShareType _shareType;
    qint64 _start;
    qint64 _end;
};
