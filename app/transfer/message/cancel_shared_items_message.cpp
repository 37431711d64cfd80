#include "app/transfer/message/cancel_shared_items_message.h"

#include "app/transfer/message/json_read.h"

CancelSharedItemsMessage::CancelSharedItemsMessage(const QString &from, const QString &to, QStringList recordIds,
                                                   ShareType shareType, qint64 start, qint64 end, Header header)
    : Message(QString::fromLatin1(MessageType::cancelSharedRecords), from, to, std::move(header)),
      _recordIds(std::move(recordIds)), _shareType(shareType), _start(start), _end(end) {}

Message::Json CancelSharedItemsMessage::toJson() const {
    Json map = Message::toJson();
    map["packet_type"] = "message";
    map["subject"] = "cancel_shared_records";
    Json ids = Json::array();
    for (const auto &id : _recordIds) {
        ids.push_back(id.toStdString());
    }
    Json payload = Json::object();
    payload["record_ids"] = std::move(ids);
    payload["share_type"] = enumIndex(_shareType);
    payload["start"] = _start;
    payload["end"] = _end;
    map["message"] = std::move(payload);
    return map;
}

CancelSharedItemsMessage CancelSharedItemsMessage::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "cancel_shared_records");
    const QString from = JsonRead::requiredText(map, "from");
    const QString to = JsonRead::requiredText(map, "to");
    Header header = readHeader(map, MsgVerRule::Integer);
    const Json payload = readPayload(map);
    JsonRead::object(payload, "message");

    const Json *ids = JsonRead::present(payload, "record_ids");
    if (!ids || !ids->is_array()) {
        JsonRead::fail("record_ids", "an array");
    }
    QStringList recordIds;
    for (const auto &id : *ids) {
        recordIds.append(id.is_string() ? JsonRead::toQString(id) : QString::fromStdString(id.dump()));
    }
    const auto shareType = shareTypeFromIndex(JsonRead::requiredNumber(payload, "share_type"));
    if (!shareType) {
        JsonRead::fail("share_type", "0 or 1");
    }
    const qint64 start = JsonRead::requiredNumber(payload, "start");
    const qint64 end = JsonRead::requiredNumber(payload, "end");
    return CancelSharedItemsMessage(from, to, std::move(recordIds), *shareType, start, end, std::move(header));
}
