// content_items: the announced items of a session, at most eight per message
// when the PC sends them.
#pragma once

#include "app/transfer/message/content_item.h"
#include "app/transfer/message/message.h"

#include <vector>

class ContentItemsMessage : public Message {
public:
    ContentItemsMessage(const QString &from, const QString &to, std::vector<ContentItem> message, Header header = {});

    const std::vector<ContentItem> &message() const { return _message; }

    /// Header, packet_type "message", subject "notify", message [items].
    Json toJson() const override;
    /// from, to required; msg_ver an integer, null or a text holding one;
    /// "message" an array (or a text holding one) of readable items.
    static ContentItemsMessage fromJson(const Json &map);

private:
    std::vector<ContentItem> _message;
};
