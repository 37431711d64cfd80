// One announced item (file, photo, video, music track, contact or app) in the
// list of a content_items message. The backup stores the same JSON form in
// its archive index, so writing and reading stay symmetric: what toJson
// writes, fromJson reads back (except deviceId and duration, which are only
// written, and times, which travel as whole milliseconds).
#pragma once

#include "app/base/media_type.h"
#include "app/transfer/api/transfer_enums.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

/// The keys every shared record has. Never made on its own.
class ShareRecord {
public:
    using Json = nlohmann::ordered_json;

    QString recordId;
    std::optional<QString> rid;
    std::optional<RecordType> recordType;
    QDateTime timestamp = QDateTime::fromMSecsSinceEpoch(0);
    bool autoopen = false;
    QString sid;
    std::optional<QString> portal;
    /// The owner's device id; written, never read.
    std::optional<QString> deviceId;

    bool operator==(const ShareRecord &) const = default;

protected:
    ShareRecord() = default;
    void writeShareKeys(Json &map) const;
    void readShareKeys(const Json &map);
};

/// The keys of a single item. Never made on its own.
class ItemShareRecord : public ShareRecord {
public:
    bool hasItem = false;
    QString subtype;
    QString url;
    /// Extension as stored on the sending side, without the dot.
    QString rawfileExt;
    QString rawfilename;
    QString sender;
    QDateTime time = QDateTime::fromMSecsSinceEpoch(0);
    std::optional<QDateTime> datemodified;
    std::optional<QDateTime> lastTime;

    bool operator==(const ItemShareRecord &) const = default;

protected:
    ItemShareRecord() = default;
    void writeItemKeys(Json &map) const;
    void readItemKeys(const Json &map);
};

class ContentItem : public ItemShareRecord {
public:
    MediaType type = MediaType::file;
    /// The item's id on the sending side (the metadata id of downloads).
    QString id;
    QString ver;
    QString name;
    bool hasThumbnail = false;
    std::optional<QString> filepath;
    qint64 filesize = 0;
    /// Kept as received; the record kinds only ask whether it is a
    /// non-empty array.
    std::optional<Json> parts;
    QString format;
    std::optional<qint64> orientation;
    /// Written, never read.
    std::optional<qint64> duration;
    std::optional<QStringList> splitNames;
    std::optional<QString> appname;
    std::optional<QString> packagename;
    std::optional<QString> versionname;
    std::optional<qint64> versioncode;

    ContentItem() = default;
    bool operator==(const ContentItem &) const = default;

    /// Keys in their fixed order; the optional tail keys only when set.
    Json toJson() const;
    /// Throws MessageFormatError on a missing required key or a wrong kind.
    static ContentItem fromJson(const Json &map);

    /// The same item with another owner and record id (stored items that are
    /// announced again).
    ContentItem copyWith(const QString &deviceId, const QString &recordId) const;
};
