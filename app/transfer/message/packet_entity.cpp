#include "app/transfer/message/packet_entity.h"

#include "app/transfer/api/uuid.h"
#include "app/transfer/message/json_read.h"

using Json = nlohmann::ordered_json;

namespace {
Json text(const std::optional<QString> &s) { return s ? Json(s->toStdString()) : Json(nullptr); }
} // namespace

Json PacketEntity::toJson() const {
    Json map = Json::object();
    for (const PacketCodec *codec : *_codecs) {
        codec->encode(*this, map);
    }
    return map;
}

void PacketEntity::decodeAll(const Json &value) {
    const Json &map = JsonRead::object(value, "message");
    for (const PacketCodec *codec : *_codecs) {
        codec->decode(*this, map);
    }
}

void BasicComponent::newPacket(const QString &fromId, const QString &toId) {
    const QString id = uuid();
    msgId = id;
    packetId = id;
    msgType = QString::fromLatin1("contents_session");
    from = fromId;
    to = toId;
    nickname = std::nullopt;
}

const BasicCodec &BasicCodec::shared() {
    static const BasicCodec codec;
    return codec;
}

BasicComponent &BasicCodec::component(const PacketEntity &entity) const {
    return entity.get<BasicComponent>([] { return std::make_unique<BasicComponent>(); });
}

void BasicCodec::encode(const PacketEntity &entity, Json &map) const {
    const BasicComponent &c = component(entity);
    map["packet_id"] = text(c.packetId);
    map["version"] = c.version.toStdString();
    map["from"] = text(c.from);
    map["to"] = text(c.to);
    map["msg_type"] = text(c.msgType);
    map["msg_ver"] = c.msgVer;
    map["msg_id"] = text(c.msgId);
    map["nickname"] = text(c.nickname);
}

void BasicCodec::decode(PacketEntity &entity, const Json &map) const {
    BasicComponent &c = component(entity);
    c.packetId = JsonRead::optionalText(map, "packet_id");
    c.version = JsonRead::textOr(map, "version", QStringLiteral("1"));
    c.from = JsonRead::optionalText(map, "from");
    c.to = JsonRead::optionalText(map, "to");
    c.msgType = JsonRead::optionalText(map, "msg_type");
    // msg_ver is the one header key without a default when reading: an
    // integer, or a text holding one (a text that does not parse keeps 1).
    const Json *ver = JsonRead::present(map, "msg_ver");
    if (ver && ver->is_string()) {
        if (const auto n = JsonRead::parseDecimal(JsonRead::toQString(*ver))) {
            c.msgVer = *n;
        }
    } else {
        c.msgVer = JsonRead::requiredInteger(map, "msg_ver");
    }
    c.msgId = JsonRead::optionalText(map, "msg_id");
    c.nickname = JsonRead::optionalText(map, "nickname");
}

Json packet_entity_detail::decodeObjectText(const Json &textValue) {
    Json parsed = JsonRead::payload(textValue, "message");
    if (!parsed.is_object()) {
        JsonRead::fail("message", "a text holding a JSON object");
    }
    return parsed;
}

const ContentCollectionCodec &ContentCollectionCodec::shared() {
    static const ContentCollectionCodec codec;
    return codec;
}

ContentCollectionComponent &ContentCollectionCodec::component(const PacketEntity &entity) const {
    return entity.get<ContentCollectionComponent>([] { return std::make_unique<ContentCollectionComponent>(); });
}

void ContentCollectionCodec::encode(const PacketEntity &entity, Json &map) const {
    Json list = Json::array();
    for (const auto &record : component(entity).records) {
        list.push_back(record.toJson());
    }
    map["contents"] = std::move(list);
}

void ContentCollectionCodec::decode(PacketEntity &entity, const Json &map) const {
    const Json *list = JsonRead::present(map, "contents");
    if (!list || !list->is_array()) {
        JsonRead::fail("contents", "an array of folders");
    }
    std::vector<ContentCollectionRecord> records;
    for (const auto &element : *list) {
        records.push_back(ContentCollectionRecord::fromJson(element));
    }
    component(entity).records = std::move(records);
}
