// A shared folder as announced in the "contents" list of contents_notify:
// the record, the folder, and the tree of its entries.
#pragma once

#include "app/base/media_type.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

/// One entry of a shared folder's tree: a file or a sub-folder.
class ContentCollectionChildNode {
public:
    using Json = nlohmann::ordered_json;

    /// Trees nested deeper than this many levels (the root being level 1)
    /// are refused, which makes their message unreadable; so no input can
    /// drive the recursive reading, writing or destruction of a tree deep
    /// enough to exhaust the stack.
    static constexpr int maxDepth = 64;

    bool isCollection = false;
    /// A file entry's id on the sending side; the receiver asks for it.
    QString id;
    QString name;
    std::optional<qint64> lastModified;
    std::optional<std::vector<ContentCollectionChildNode>> children;

    bool operator==(const ContentCollectionChildNode &) const = default;

    /// is_collection, id, name, last_modified, children.
    Json toJson() const;
    static ContentCollectionChildNode fromJson(const Json &map);

private:
    static ContentCollectionChildNode read(const Json &map, int depth);
};

/// The shared folder itself.
class ContentCollectionChild {
public:
    using Json = nlohmann::ordered_json;

    MediaType type = MediaType::file;
    QString id;
    QString version;
    QString name;
    qint64 size = 0;
    qint64 itemCount = 0;
    bool hasThumbnail = false;
    std::optional<ContentCollectionChildNode> tree;

    bool operator==(const ContentCollectionChild &) const = default;

    /// type, id, version, name, size, item_count, has_thumbnail, tree.
    Json toJson() const;
    static ContentCollectionChild fromJson(const Json &map);
};

/// One shared folder in "contents".
class ContentCollectionRecord {
public:
    using Json = nlohmann::ordered_json;

    QString recordId;
    QString sid;
    QDateTime timestamp = QDateTime::fromMSecsSinceEpoch(0);
    bool autoopen = false;
    ContentCollectionChild collection;

    bool operator==(const ContentCollectionRecord &) const = default;

    /// record_id, record_type (always 1), sid, timestamp, autoopen, collection.
    Json toJson() const;
    static ContentCollectionRecord fromJson(const Json &map);
};
