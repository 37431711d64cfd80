#include "app/transfer/backup/backup_custom_message.h"

#include "app/transfer/api/uuid.h"
#include "app/transfer/message/json_read.h"

namespace {

using Json = nlohmann::ordered_json;

/// An object, or a text holding JSON decoded first; anything else (or a
/// text that decodes to something else) is an empty object.
Json objectOrEmpty(const Json &value) {
    if (value.is_object()) {
        return value;
    }
    if (value.is_string()) {
        const auto parsed = JsonRead::parseText(value.get_ref<const std::string &>());
        if (parsed && parsed->is_object()) {
            return *parsed;
        }
    }
    return Json::object();
}

} // namespace

Json BackupHistoryItem::toJson() const {
    Json j = Json::object();
    j["type"] = type.toStdString();
    j["size"] = size;
    j["total_count"] = totalCount;
    return j;
}

BackupHistoryItem BackupHistoryItem::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "categories");
    BackupHistoryItem item;
    item.type = JsonRead::requiredText(map, "type");
    item.size = JsonRead::requiredInteger(map, "size");
    item.totalCount = JsonRead::requiredInteger(map, "total_count");
    return item;
}

Json BackupHistorySession::toJson() const {
    Json j = Json::object();
    j["session_id"] = sessionId.toStdString();
    j["timestamp"] = timestamp;
    j["device_id"] = deviceId.toStdString();
    Json list = Json::array();
    for (const auto &item : categories) {
        list.push_back(item.toJson());
    }
    j["categories"] = std::move(list);
    return j;
}

BackupHistorySession BackupHistorySession::fromJson(const Json &value) {
    const Json map = objectOrEmpty(value);
    BackupHistorySession session;
    session.sessionId = JsonRead::requiredText(map, "session_id");
    const Json *device = JsonRead::present(map, "device_id");
    session.deviceId = device && device->is_string() ? JsonRead::toQString(*device) : QString();
    const Json *time = JsonRead::present(map, "timestamp");
    session.timestamp = time && time->is_number_integer() ? time->get<qint64>() : 0;
    const Json *categories = JsonRead::present(map, "categories");
    if (!categories) {
        JsonRead::fail("categories", "a list");
    }
    Json list = *categories;
    if (list.is_string()) {
        const auto parsed = JsonRead::parseText(list.get_ref<const std::string &>());
        list = parsed ? *parsed : Json();
    }
    if (!list.is_array()) {
        JsonRead::fail("categories", "a list");
    }
    for (const Json &element : list) {
        session.categories.push_back(BackupHistoryItem::fromJson(element));
    }
    return session;
}

Json BackupHistoryScript::toJson() const {
    Json list = Json::array();
    for (const auto &session : history) {
        list.push_back(session.toJson());
    }
    Json j = Json::object();
    j["history"] = std::move(list);
    return j;
}

Json BackupCancelSession::toJson() const {
    Json j = Json::object();
    j["session_id"] = sessionId.toStdString();
    return j;
}

BackupCancelSession BackupCancelSession::fromJson(const Json &value) {
    const Json map = objectOrEmpty(value);
    return BackupCancelSession{JsonRead::requiredText(map, "session_id")};
}

BackupCustomMessage::BackupCustomMessage(QString tag, const QString &from, const QString &to, Header header)
    : Message(QString::fromLatin1(MessageType::customMsg), from, to, std::move(header)), _tag(std::move(tag)) {}

Json BackupCustomMessage::toJson() const {
    Json j = Message::toJson();
    j["tag"] = _tag.toStdString();
    j["script"] = script();
    return j;
}

std::optional<QString> BackupCustomMessage::tagOf(const Json &map) {
    const Json *tag = map.is_object() ? JsonRead::present(map, "tag") : nullptr;
    if (!tag || !tag->is_string()) {
        return std::nullopt;
    }
    return JsonRead::toQString(*tag);
}

BackupCustomMessage::Read BackupCustomMessage::readCommon(const Json &value) {
    const Json &map = JsonRead::object(value, "custom_msg");
    Read read;
    read.header.msgVer = JsonRead::lenientInteger(map, "msg_ver").value_or(0);
    const Json *version = JsonRead::present(map, "version");
    read.header.version = version && version->is_string() ? JsonRead::toQString(*version) : QString();
    const Json *packet = JsonRead::present(map, "packet_id");
    read.header.packetId = packet && packet->is_string() ? JsonRead::toQString(*packet) : QString();
    const Json *id = JsonRead::present(map, "msg_id");
    if (id && id->is_string()) {
        read.header.msgId = JsonRead::toQString(*id);
    } else if (id) {
        JsonRead::fail("msg_id", "a text");
    }
    read.from = JsonRead::requiredText(map, "from");
    read.to = JsonRead::requiredText(map, "to");
    read.tag = JsonRead::requiredText(map, "tag");
    return read;
}

GetBackupHistoryCustomMessage::GetBackupHistoryCustomMessage(const QString &from, const QString &to, Header header)
    : BackupCustomMessage(QString::fromLatin1(BackupTag::getBackupHistory), from, to, std::move(header)) {}

GetBackupHistoryCustomMessage GetBackupHistoryCustomMessage::fromJson(const Json &map) {
    Read read = readCommon(map);
    JsonRead::requiredText(map, "script");
    return GetBackupHistoryCustomMessage(read.from, read.to, read.header);
}

BackupHistoryCustomMessage::BackupHistoryCustomMessage(const QString &from, const QString &to,
                                                       BackupHistoryScript history, Header header)
    : BackupCustomMessage(QString::fromLatin1(BackupTag::backupHistoryList), from, to, std::move(header)),
      _history(std::move(history)) {}

BackupRestoreCustomMessage::BackupRestoreCustomMessage(const QString &from, const QString &to,
                                                       BackupHistorySession session, Header header)
    : BackupCustomMessage(QString::fromLatin1(BackupTag::restoreDownList), from, to, std::move(header)),
      _session(std::move(session)) {}

BackupRestoreCustomMessage BackupRestoreCustomMessage::fromJson(const Json &map) {
    Read read = readCommon(map);
    const Json *script = JsonRead::present(map, "script");
    BackupHistorySession session = BackupHistorySession::fromJson(script ? *script : Json());
    return BackupRestoreCustomMessage(read.from, read.to, std::move(session), read.header);
}

BackupCancelCustomMessage::BackupCancelCustomMessage(const QString &from, const QString &to,
                                                     BackupCancelSession cancel, Header header)
    : BackupCustomMessage(QString::fromLatin1(BackupTag::cancelBackupSession), from, to, std::move(header)),
      _cancel(std::move(cancel)) {}

BackupCancelCustomMessage BackupCancelCustomMessage::fromJson(const Json &map) {
    Read read = readCommon(map);
    const Json *script = JsonRead::present(map, "script");
    BackupCancelSession cancel = BackupCancelSession::fromJson(script ? *script : Json());
    return BackupCancelCustomMessage(read.from, read.to, std::move(cancel), read.header);
}
