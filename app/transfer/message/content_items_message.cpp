#include "app/transfer/message/content_items_message.h"

#include "app/transfer/message/json_read.h"

ContentItemsMessage::ContentItemsMessage(const QString &from, const QString &to, std::vector<ContentItem> message,
                                         Header header)
    : Message(QString::fromLatin1(MessageType::contentItems), from, to, std::move(header)),
      _message(std::move(message)) {}

Message::Json ContentItemsMessage::toJson() const {
    Json map = Message::toJson();
    map["packet_type"] = "message";
    map["subject"] = "notify";
    Json items = Json::array();
    for (const auto &item : _message) {
        items.push_back(item.toJson());
    }
    map["message"] = std::move(items);
    return map;
}

ContentItemsMessage ContentItemsMessage::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "content_items");
    const QString from = JsonRead::requiredText(map, "from");
    const QString to = JsonRead::requiredText(map, "to");
    Header header = readHeader(map, MsgVerRule::IntegerOrText);
    const Json payload = readPayload(map);
    if (!payload.is_array()) {
        JsonRead::fail("message", "an array of items");
    }
    std::vector<ContentItem> items;
    for (const auto &element : payload) {
        items.push_back(ContentItem::fromJson(element));
    }
    return ContentItemsMessage(from, to, std::move(items), std::move(header));
}
