#include "app/transfer/message/content_item.h"

#include "app/transfer/message/json_read.h"

using Json = nlohmann::ordered_json;

namespace {
Json text(const QString &s) { return s.toStdString(); }
Json text(const std::optional<QString> &s) { return s ? Json(s->toStdString()) : Json(nullptr); }
} // namespace

void ShareRecord::writeShareKeys(Json &map) const {
    map["record_id"] = text(recordId);
    map["rid"] = text(rid);
    map["record_type"] = recordType ? Json(enumIndex(*recordType)) : Json(nullptr);
    map["timestamp"] = JsonRead::writeTime(timestamp);
    map["mimetype"] = nullptr;
    map["autoopen"] = autoopen;
    map["sid"] = text(sid);
    map["portal"] = text(portal);
    map["deviceId"] = text(deviceId);
}

void ShareRecord::readShareKeys(const Json &map) {
    recordId = JsonRead::requiredText(map, "record_id");
    rid = JsonRead::optionalText(map, "rid");
    if (const auto index = JsonRead::optionalInteger(map, "record_type")) {
        recordType = recordTypeFromIndex(*index);
        if (!recordType) {
            JsonRead::fail("record_type", "0, 1 or null");
        }
    }
    timestamp = JsonRead::optionalTime(map, "timestamp").value_or(JsonRead::epoch());
    autoopen = JsonRead::boolOr(map, "autoopen", false);
    sid = JsonRead::requiredText(map, "sid");
    portal = JsonRead::optionalText(map, "portal");
}

void ItemShareRecord::writeItemKeys(Json &map) const {
    writeShareKeys(map);
    map["has_item"] = hasItem;
    map["subtype"] = text(subtype);
    map["url"] = text(url);
    map["rawfile_ext"] = text(rawfileExt);
    map["rawfilename"] = text(rawfilename);
    map["sender"] = text(sender);
    map["time"] = JsonRead::writeTime(time);
    map["datemodified"] = datemodified ? JsonRead::writeTime(*datemodified) : Json(nullptr);
    map["last_time"] = lastTime ? JsonRead::writeTime(*lastTime) : Json(nullptr);
}

void ItemShareRecord::readItemKeys(const Json &map) {
    readShareKeys(map);
    hasItem = JsonRead::boolOr(map, "has_item", false);
    subtype = JsonRead::textOr(map, "subtype", QString());
    url = JsonRead::textOr(map, "url", QString());
    rawfileExt = JsonRead::textOr(map, "rawfile_ext", QString());
    rawfilename = JsonRead::textOr(map, "rawfilename", QString());
    sender = JsonRead::textOr(map, "sender", QString());
    time = JsonRead::requiredTime(map, "time");
    datemodified = JsonRead::optionalTime(map, "datemodified");
    lastTime = JsonRead::optionalTime(map, "last_time");
}

Json ContentItem::toJson() const {
    Json map = Json::object();
    writeItemKeys(map);
    map["type"] = MediaTypeExtension::stringValue(type).toStdString();
    map["id"] = text(id);
    map["ver"] = text(ver);
    map["name"] = text(name);
    map["has_thumbnail"] = hasThumbnail;
    map["filepath"] = text(filepath);
    map["filesize"] = filesize;
    map["parts"] = parts ? *parts : Json(nullptr);
    map["format"] = text(format);
    if (orientation) {
        map["orientation"] = *orientation;
    }
    if (duration) {
        map["duration"] = *duration;
    }
    if (splitNames) {
        Json names = Json::array();
        for (const auto &n : *splitNames) {
            names.push_back(n.toStdString());
        }
        map["split_names"] = std::move(names);
    }
    if (appname) {
        map["appname"] = appname->toStdString();
    }
    if (packagename) {
        map["packagename"] = packagename->toStdString();
    }
    if (versionname) {
        map["versionname"] = versionname->toStdString();
    }
    if (versioncode) {
        map["versioncode"] = *versioncode;
    }
    return map;
}

ContentItem ContentItem::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "content item");
    ContentItem item;
    item.readItemKeys(map);
    // An unknown or missing media kind is a plain file.
    item.type = MediaTypeExtension::parse(JsonRead::optionalText(map, "type")).value_or(MediaType::file);
    item.id = JsonRead::requiredText(map, "id");
    item.ver = JsonRead::requiredText(map, "ver");
    item.name = JsonRead::requiredText(map, "name");
    item.hasThumbnail = JsonRead::boolOr(map, "has_thumbnail", false);
    item.filepath = JsonRead::optionalText(map, "filepath");
    // The receiver sizes the file and its progress from it.
    item.filesize = JsonRead::requiredSize(map, "filesize");
    if (const Json *p = JsonRead::present(map, "parts")) {
        if (!p->is_array()) {
            JsonRead::fail("parts", "an array or null");
        }
        item.parts = *p;
    }
    item.format = JsonRead::optionalText(map, "format").value_or(item.rawfileExt);
    item.orientation = JsonRead::optionalNumber(map, "orientation");
    if (const Json *names = JsonRead::present(map, "split_names"); names && names->is_array()) {
        QStringList list;
        bool allTexts = true;
        for (const auto &n : *names) {
            if (!n.is_string()) {
                allTexts = false;
                break;
            }
            list.append(JsonRead::toQString(n));
        }
        // Anything but an array of texts reads as no split parts.
        if (allTexts) {
            item.splitNames = std::move(list);
        }
    }
    item.appname = JsonRead::optionalText(map, "appname");
    item.packagename = JsonRead::optionalText(map, "packagename");
    item.versionname = JsonRead::optionalText(map, "versionname");
    item.versioncode = JsonRead::optionalNumber(map, "versioncode");
    return item;
}

ContentItem ContentItem::copyWith(const QString &newDeviceId, const QString &newRecordId) const {
    ContentItem copy = *this;
    copy.deviceId = newDeviceId;
    copy.recordId = newRecordId;
    return copy;
}
