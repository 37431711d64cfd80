#include "app/transfer/message/cancel_shared_item_message.h"

#include "app/transfer/message/json_read.h"

CancelSharedItemMessage::CancelSharedItemMessage(const QString &from, const QString &to, QString recordId,
                                                 ShareType shareType, Header header)
    : CancelSharedItemMessage(from, to, std::move(recordId), qint64(enumIndex(shareType)), std::move(header)) {}

CancelSharedItemMessage::CancelSharedItemMessage(const QString &from, const QString &to, QString recordId,
                                                 qint64 shareType, Header header)
    : Message(QString::fromLatin1(MessageType::cancelSharedItem), from, to, std::move(header)),
      _recordId(std::move(recordId)), _shareType(shareType) {}

Message::Json CancelSharedItemMessage::toJson() const {
    Json map = Message::toJson();
    map["packet_type"] = "message";
    map["subject"] = "cancel_item";
    Json payload = Json::object();
    payload["record_id"] = _recordId.toStdString();
    payload["share_type"] = _shareType;
    map["message"] = std::move(payload);
    return map;
}

CancelSharedItemMessage CancelSharedItemMessage::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "cancel_shared_item");
    const QString from = JsonRead::requiredText(map, "from");
    const QString to = JsonRead::requiredText(map, "to");
    Header header = readHeader(map, MsgVerRule::Lenient);
    const Json payload = readPayload(map);
    JsonRead::object(payload, "message");
    return CancelSharedItemMessage(from, to, JsonRead::requiredText(payload, "record_id"),
                                   JsonRead::requiredNumber(payload, "share_type"), std::move(header));
}
