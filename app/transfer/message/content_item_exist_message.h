// content_item_exist: tells the other side that an announced item is already
// present there.
#pragma once

#include "app/transfer/message/message.h"

class ContentItemExistMessage : public Message {
public:
    /// `itemType` is the item's media kind as its wire string; it is written
    /// only for an item that is not a folder.
    ContentItemExistMessage(const QString &from, const QString &to, bool isCollection, QString itemId,
                            std::optional<QString> itemType, QString recordId, Header header = {});

    bool isCollection() const { return _isCollection; }
    const QString &itemId() const { return _itemId; }
    const std::optional<QString> &itemType() const { return _itemType; }
    const QString &recordId() const { return _recordId; }

    /// Header, packet_type "message", subject "item_exists",
    /// message {is_collection, item_id, record_id[, item_type]}.
    Json toJson() const override;
    /// msg_ver must be an integer or null.
    static ContentItemExistMessage fromJson(const Json &map);

private:
    bool _isCollection;
    QString _itemId;
    std::optional<QString> _itemType;
    QString _recordId;
};
