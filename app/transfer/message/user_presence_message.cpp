#include "app/transfer/message/user_presence_message.h"

#include "app/transfer/message/json_read.h"

UserPresenceMessage::UserPresenceMessage(const QString &from, const QString &to, Header header)
    : Message(QString::fromLatin1(MessageType::userPresence), from, to, std::move(header)) {}

Message::Json UserPresenceMessage::toJson() const {
    Json map = Message::toJson();
    map["packet_type"] = MessageType::userPresence;
    map["ip"] = ip.toStdString();
    map["os_type"] = osType.toStdString();
    map["status"] = status ? Json(userStatusName(*status).toStdString()) : Json(nullptr);
    map["presence"] = presence;
    map["screen_height"] = screenHeight;
    map["nickname"] = nickname.toStdString();
    map["user_icon"] = userIcon;
    map["app_id"] = appId.toStdString();
    map["force_response"] = forceResponse;
    map["screen_width"] = screenWidth;
    map["os_ver"] = osVer;
    map["release_channel"] = releaseChannel.toStdString();
    map["port"] = port.toStdString();
    map["device_category"] = deviceCategory.toStdString();
    map["device_model"] = deviceModel.toStdString();
    map["app_ver"] = appVer;
    map["features"] = features;
    map["user_name"] = userName.toStdString();
    map["extra_info"] = extraInfo;
    return map;
}

namespace {
Message::Json objectOrEmpty(const Message::Json &map, const char *key) {
    const Message::Json *v = JsonRead::present(map, key);
    if (!v) {
        return Message::Json::object();
    }
    if (!v->is_object()) {
        JsonRead::fail(key, "an object or null");
    }
    return *v;
}
} // namespace

UserPresenceMessage UserPresenceMessage::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "user_presence");
    Header header;
    header.msgVer = JsonRead::lenientInteger(map, "msg_ver").value_or(0);
    header.version = JsonRead::textOr(map, "version", QString());
    header.msgId = JsonRead::optionalText(map, "msg_id");
    header.packetId = JsonRead::textOr(map, "packet_id", QString());

    UserPresenceMessage m(JsonRead::requiredText(map, "from"), JsonRead::requiredText(map, "to"), header);
    JsonRead::optionalText(map, "packet_type"); // checked, not kept
    m.ip = JsonRead::textOr(map, "ip", QString());
    m.osType = JsonRead::textOr(map, "os_type", QString());
    if (const auto status = JsonRead::optionalText(map, "status")) {
        m.status = userStatusFromName(*status);
    }
    m.presence = JsonRead::requiredBool(map, "presence");
    m.screenHeight = JsonRead::optionalNumber(map, "screen_height").value_or(0);
    m.nickname = JsonRead::textOr(map, "nickname", QString());
    m.userIcon = JsonRead::optionalNumber(map, "user_icon").value_or(0);
    m.appId = JsonRead::textOr(map, "app_id", QString());
    m.forceResponse = JsonRead::boolOr(map, "force_response", false);
    m.screenWidth = JsonRead::optionalNumber(map, "screen_width").value_or(0);
    m.osVer = JsonRead::optionalNumber(map, "os_ver").value_or(0);
    m.releaseChannel = JsonRead::textOr(map, "release_channel", QString());
    m.port = JsonRead::textOr(map, "port", QString());
    m.deviceCategory = JsonRead::textOr(map, "device_category", QString());
    m.deviceModel = JsonRead::textOr(map, "device_model", QString());
    m.appVer = JsonRead::lenientInteger(map, "app_ver").value_or(0);
    m.features = objectOrEmpty(map, "features");
    m.userName = JsonRead::textOr(map, "user_name", QString());
    m.extraInfo = objectOrEmpty(map, "extra_info");
    return m;
}

UserAckMessage::UserAckMessage(const QString &from, const QString &to, Header header)
    : Message(QString::fromLatin1(MessageType::userAck), from, to, std::move(header)) {}

Message::Json UserAckMessage::toJson() const {
    Json map = Message::toJson();
    map["ack_type"] = "offline";
    return map;
}
