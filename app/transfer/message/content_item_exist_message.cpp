#include "app/transfer/message/content_item_exist_message.h"

#include "app/transfer/message/json_read.h"

ContentItemExistMessage::ContentItemExistMessage(const QString &from, const QString &to, bool isCollection,
                                                 QString itemId, std::optional<QString> itemType, QString recordId,
                                                 Header header)
    : Message(QString::fromLatin1(MessageType::contentItemExist), from, to, std::move(header)),
      _isCollection(isCollection), _itemId(std::move(itemId)), _itemType(std::move(itemType)),
      _recordId(std::move(recordId)) {}

Message::Json ContentItemExistMessage::toJson() const {
    Json map = Message::toJson();
    map["packet_type"] = "message";
    map["subject"] = "item_exists";
    Json payload = Json::object();
    payload["is_collection"] = _isCollection;
    payload["item_id"] = _itemId.toStdString();
    payload["record_id"] = _recordId.toStdString();
    if (!_isCollection) {
        payload["item_type"] = _itemType ? Json(_itemType->toStdString()) : Json(nullptr);
    }
    map["message"] = std::move(payload);
    return map;
}

ContentItemExistMessage ContentItemExistMessage::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "content_item_exist");
    const QString from = JsonRead::requiredText(map, "from");
    const QString to = JsonRead::requiredText(map, "to");
    Header header = readHeader(map, MsgVerRule::Integer);
    const Json payload = readPayload(map);
    JsonRead::object(payload, "message");
    return ContentItemExistMessage(from, to, JsonRead::requiredBool(payload, "is_collection"),
                                   JsonRead::requiredText(payload, "item_id"),
                                   JsonRead::optionalText(payload, "item_type"),
                                   JsonRead::requiredText(payload, "record_id"), std::move(header));
}
