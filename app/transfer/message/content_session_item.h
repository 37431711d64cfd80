// The payload of contents_session, which opens a session: its id, the number
// of items that follow and the sender's portal.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

template <typename T>
class MessageCodec;

class ContentSessionItem {
public:
    using Json = nlohmann::ordered_json;

    QString sid;
    qint64 count = 0;
    std::optional<QString> portal;

    bool operator==(const ContentSessionItem &) const = default;

    /// sid, count, portal.
    Json toJson() const;
    /// "size" is only checked (an integer or absent), never kept.
    static ContentSessionItem fromJson(const Json &map);

    /// The codec that reads this payload under "message".
    static const MessageCodec<ContentSessionItem> &codec();
};
