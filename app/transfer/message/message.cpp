#include "app/transfer/message/message.h"

#include "app/transfer/api/uuid.h"
#include "app/transfer/message/json_read.h"

Message::Message(QString msgType, QString from, QString to, Header header)
    : _msgVer(header.msgVer.value_or(1)), _version(header.version.value_or(QStringLiteral("1"))),
      _msgType(std::move(msgType)), _msgId(header.msgId ? *header.msgId : uuid()),
      _packetId(header.packetId ? *header.packetId : _msgId), _from(std::move(from)), _to(std::move(to)) {}

Message::Json Message::toJson() const {
    Json map = Json::object();
    map["msg_ver"] = _msgVer;
    map["version"] = _version.toStdString();
    map["msg_type"] = _msgType.toStdString();
    map["msg_id"] = _msgId.toStdString();
    map["packet_id"] = _packetId.toStdString();
    map["from"] = _from.toStdString();
    map["to"] = _to.toStdString();
    return map;
}

Message::Header Message::readHeader(const Json &map, MsgVerRule rule) {
    Header header;
    header.msgId = JsonRead::optionalText(map, "msg_id");
    header.packetId = JsonRead::optionalText(map, "packet_id");
    header.version = JsonRead::optionalText(map, "version");
    switch (rule) {
    case MsgVerRule::IntegerOrText: {
        const Json *ver = JsonRead::present(map, "msg_ver");
        if (ver && ver->is_string()) {
            header.msgVer = JsonRead::parseDecimal(JsonRead::toQString(*ver));
        } else {
            header.msgVer = JsonRead::optionalInteger(map, "msg_ver");
        }
        break;
    }
    case MsgVerRule::Integer:
        header.msgVer = JsonRead::optionalInteger(map, "msg_ver");
        break;
    case MsgVerRule::Lenient:
        header.msgVer = JsonRead::lenientInteger(map, "msg_ver");
        break;
    }
    return header;
}

Message::Json Message::readPayload(const Json &map) {
    const Json *value = JsonRead::find(map, "message");
    return value ? JsonRead::payload(*value, "message") : Json(nullptr);
}
