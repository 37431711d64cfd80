// cancel_shared_item: the phone cancels one record. The PC never sends it.
#pragma once

#include "app/transfer/api/transfer_enums.h"
#include "app/transfer/message/message.h"

class CancelSharedItemMessage : public Message {
public:
    CancelSharedItemMessage(const QString &from, const QString &to, QString recordId, ShareType shareType,
                            Header header = {});

    const QString &recordId() const { return _recordId; }
    /// As received: any number is accepted, and nothing uses it.
    qint64 shareType() const { return _shareType; }

    /// Header, packet_type "message", subject "cancel_item",
    /// message {record_id, share_type}.
    Json toJson() const override;
    /// msg_ver is read leniently.
    static CancelSharedItemMessage fromJson(const Json &map);

private:
    CancelSharedItemMessage(const QString &from, const QString &to, QString recordId, qint64 shareType,
                            Header header);
    QString _recordId;
    qint64 _shareType;
};
