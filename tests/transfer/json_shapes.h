// Large JSON bodies of the shapes that stress a reader: one object of very
// many keys, one array of very many empty elements, and the real thing, a
// shared folder of many files. Used by the bounds tests and the benchmark.
#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace json_shapes {

/// {"<prefix>0000000":0,...} with as many keys as fit in `bytes` (at most);
/// `value` replaces 0.
inline QByteArray manyKeys(qsizetype bytes, const char *prefix = "k", const char *value = "0") {
    QByteArray out;
    out.reserve(bytes);
    out += '{';
    char key[64];
    for (long i = 0;; ++i) {
        const int n = std::snprintf(key, sizeof key, "%s\"%s%07ld\":%s", i ? "," : "", prefix, i, value);
        if (out.size() + n + 1 > bytes) {
            break;
        }
        out.append(key, n);
    }
    out += '}';
    return out;
}

/// The number of keys manyKeys() put into its text.
inline long keyCount(const QByteArray &text) { return text.count(':'); }

/// [{},{},...] as long as fits in `bytes`; `element` replaces {}.
inline QByteArray manyElements(qsizetype bytes, const QByteArray &element = "{}") {
    QByteArray out;
    out.reserve(bytes);
    out += '[';
    while (out.size() + element.size() + 2 <= bytes) {
        if (out.size() > 1) {
            out += ',';
        }
        out += element;
    }
    out += ']';
    return out;
}

/// A "contents_notify" message sharing one folder of `files` files, a
/// hundred to a sub-folder, named as a phone's camera names them.
inline nlohmann::ordered_json folderMessage(int files) {
    using Json = nlohmann::ordered_json;
    auto node = [](bool folder, const std::string &id, const std::string &name) {
        Json n = Json::object();
        n["is_collection"] = folder;
        n["id"] = id;
        n["name"] = name;
        n["last_modified"] = 1700000000000LL;
        n["children"] = folder ? Json::array() : Json(nullptr);
        return n;
    };
    Json root = node(true, "", "DCIM");
    char buf[96];
    for (int i = 0; i < files; ++i) {
        if (i % 100 == 0) {
            std::snprintf(buf, sizeof buf, "Camera%03d", i / 100);
            root["children"].push_back(node(true, "", buf));
        }
        std::snprintf(buf, sizeof buf, "9F2C41D0-8A3B-11EE-B9D1-%012d", i);
        const std::string id = buf;
        std::snprintf(buf, sizeof buf, "IMG_20240101_%06d.jpg", i);
        root["children"].back()["children"].push_back(node(false, id, buf));
    }
    Json folder = Json::object();
    folder["type"] = "file";
    folder["id"] = "F-1";
    folder["version"] = "1";
    folder["name"] = "DCIM";
    folder["size"] = qint64(files) * 3'000'000;
    folder["item_count"] = files;
    folder["has_thumbnail"] = false;
    folder["tree"] = std::move(root);
    Json record = Json::object();
    record["record_id"] = "R-1";
    record["record_type"] = 1;
    record["sid"] = "S-1";
    record["timestamp"] = 1700000000000LL;
    record["autoopen"] = false;
    record["collection"] = std::move(folder);
    Json message = Json::object();
    message["packet_id"] = "P-1";
    message["version"] = "1";
    message["from"] = "u.phone";
    message["to"] = "u.pc";
    message["msg_type"] = "contents_notify";
    message["msg_ver"] = 1;
    message["msg_id"] = "P-1";
    message["nickname"] = nullptr;
    message["contents"] = Json::array({std::move(record)});
    return message;
}

/// Keys in a JSON value, counted through every level.
inline long countKeys(const nlohmann::ordered_json &value) {
    long n = 0;
    if (value.is_object()) {
        n += long(value.size());
    }
    if (value.is_structured()) {
        for (const auto &child : value) {
            n += countKeys(child);
        }
    }
    return n;
}

} // namespace json_shapes
