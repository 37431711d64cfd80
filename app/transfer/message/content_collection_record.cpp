#include "app/transfer/message/content_collection_record.h"

#include "app/transfer/api/transfer_enums.h"
#include "app/transfer/message/json_read.h"

#include <string>

using Json = nlohmann::ordered_json;

Json ContentCollectionChildNode::toJson() const {
    Json map = Json::object();
    map["is_collection"] = isCollection;
    map["id"] = id.toStdString();
    map["name"] = name.toStdString();
    map["last_modified"] = lastModified ? Json(*lastModified) : Json(nullptr);
    if (children) {
        Json list = Json::array();
        for (const auto &child : *children) {
            list.push_back(child.toJson());
        }
        map["children"] = std::move(list);
    } else {
        map["children"] = nullptr;
    }
    return map;
}

ContentCollectionChildNode ContentCollectionChildNode::fromJson(const Json &map) { return read(map, 1); }

ContentCollectionChildNode ContentCollectionChildNode::read(const Json &value, int depth) {
    if (depth > maxDepth) {
        throw MessageFormatError("folder tree deeper than " + std::to_string(maxDepth) + " levels");
    }
    const Json &map = JsonRead::object(value, "folder entry");
    ContentCollectionChildNode node;
    node.isCollection = JsonRead::requiredBool(map, "is_collection");
    node.id = JsonRead::textOr(map, "id", QString());
    node.name = JsonRead::requiredText(map, "name");
    node.lastModified = JsonRead::optionalNumber(map, "last_modified");
    if (const Json *list = JsonRead::present(map, "children")) {
        if (!list->is_array()) {
            JsonRead::fail("children", "an array of entries or null");
        }
        std::vector<ContentCollectionChildNode> children;
        for (const auto &child : *list) {
            children.push_back(read(child, depth + 1));
        }
        node.children = std::move(children);
    }
    return node;
}

Json ContentCollectionChild::toJson() const {
    Json map = Json::object();
    map["type"] = MediaTypeExtension::stringValue(type).toStdString();
    map["id"] = id.toStdString();
    map["version"] = version.toStdString();
    map["name"] = name.toStdString();
    map["size"] = size;
    map["item_count"] = itemCount;
    map["has_thumbnail"] = hasThumbnail;
    map["tree"] = tree ? tree->toJson() : Json(nullptr);
    return map;
}

ContentCollectionChild ContentCollectionChild::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "folder");
    ContentCollectionChild child;
    child.type = MediaTypeExtension::parse(JsonRead::optionalText(map, "type")).value_or(MediaType::file);
    child.id = JsonRead::requiredText(map, "id");
    child.version = JsonRead::requiredText(map, "version");
    child.name = JsonRead::requiredText(map, "name");
    child.size = JsonRead::requiredSize(map, "size"); // the folder's progress is sized from it
    child.itemCount = JsonRead::requiredNumber(map, "item_count");
    child.hasThumbnail = JsonRead::requiredBool(map, "has_thumbnail");
    if (const Json *tree = JsonRead::present(map, "tree")) {
        child.tree = ContentCollectionChildNode::fromJson(*tree);
    }
    return child;
}

Json ContentCollectionRecord::toJson() const {
    Json map = Json::object();
    map["record_id"] = recordId.toStdString();
    map["record_type"] = enumIndex(RecordType::COLLECTION);
    map["sid"] = sid.toStdString();
    map["timestamp"] = JsonRead::writeTime(timestamp);
    map["autoopen"] = autoopen;
    map["collection"] = collection.toJson();
    return map;
}

ContentCollectionRecord ContentCollectionRecord::fromJson(const Json &value) {
    const Json &map = JsonRead::object(value, "folder record");
    ContentCollectionRecord record;
    record.recordId = JsonRead::requiredText(map, "record_id");
    record.sid = JsonRead::requiredText(map, "sid");
    record.timestamp = JsonRead::requiredTime(map, "timestamp");
    record.autoopen = JsonRead::requiredBool(map, "autoopen");
    const Json *collection = JsonRead::present(map, "collection");
    if (!collection) {
        JsonRead::fail("collection", "an object");
    }
    record.collection = ContentCollectionChild::fromJson(*collection);
    return record;
}
