#include "app/transfer/message/content_session_item.h"

#include "app/transfer/message/json_read.h"
#include "app/transfer/message/packet_entity.h"

ContentSessionItem::Json ContentSessionItem::toJson() const {
    Json map = Json::object();
    map["sid"] = sid.toStdString();
    map["count"] = count;
    map["portal"] = portal ? Json(portal->toStdString()) : Json(nullptr);
    return map;
}

ContentSessionItem ContentSessionItem::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "session item");
    ContentSessionItem item;
    item.sid = JsonRead::requiredText(map, "sid");
    item.count = JsonRead::requiredInteger(map, "count");
    item.portal = JsonRead::optionalText(map, "portal");
    // Read only to check it: an integer or missing (null is neither).
    if (const auto *size = JsonRead::find(map, "size")) {
        if (size->is_null()) {
            JsonRead::fail("size", "an integer or no key at all");
        }
        JsonRead::requiredInteger(map, "size");
    }
    return item;
}

const MessageCodec<ContentSessionItem> &ContentSessionItem::codec() {
    static const MessageCodec<ContentSessionItem> shared(&ContentSessionItem::fromJson);
    return shared;
}
