// The description of one social-media post, as the media-analysis service
// answers a pasted link and as the browser extension posts it: the post's
// network, its photos and videos (some with the same file in other
// qualities) and its author.
//
// The description is outside input. Reading it checks every key it needs
// and refuses the whole description (MessageFormatError, naming the place)
// when one is missing or of the wrong kind; nothing of a refused
// description is used. Addresses are kept only when they are absolute
// http or https addresses.
#pragma once

#include "app/transfer/message/json_read.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <string_view>

/// The poster of a post.
struct ResDownloaderAuthorModel {
    using Json = JsonRead::Json;

    /// The "id" in its text form ("null" when absent).
    QString id;
    QString userName;
    /// The avatar's address; empty when there is none.
    QString avator;

    /// Reads an author object. Throws MessageFormatError when the value is
    /// not an object, "user_name" is not a text, or "avator" is neither
    /// absent, null nor a text.
    static ResDownloaderAuthorModel fromJson(const Json &json);

    friend bool operator==(const ResDownloaderAuthorModel &, const ResDownloaderAuthorModel &) = default;
};

/// One photo or video of a post.
struct ResDownloaderDataItemModel {
    using Json = JsonRead::Json;

    /// Children nested deeper than this refuse the description, so a
    /// hostile description cannot make the reader recurse without end.
    static constexpr int maxChildrenDepth = 16;

    /// The preview picture's address, as given.
    std::optional<QString> thumbnail;
    /// "image" or "video" (any other text kept as it is).
    QString type;
    /// The file's address; none when the text is not an absolute http or
    /// https address.
    std::optional<QUrl> url;
    /// Seconds (0 for pictures).
    double duration = 0;
    /// The same file in other qualities, by quality name ("high", "middle",
    /// "low"); empty when the item has none.
    QMap<QString, ResDownloaderDataItemModel> children;

    /// Reads a media item. Throws MessageFormatError when a required key is
    /// missing or of the wrong kind, or a child is not an object or fails.
    static ResDownloaderDataItemModel fromJson(const Json &json);

    friend bool operator==(const ResDownloaderDataItemModel &, const ResDownloaderDataItemModel &) = default;

private:
    static ResDownloaderDataItemModel read(const Json &json, int depth);
};

/// A whole post.
struct ResDownloaderDataModel {
    using Json = JsonRead::Json;

    /// The post's network as given ("instagram", "facebook", ...).
    QString checkType;
    /// The media items in the order of "files".
    QList<ResDownloaderDataItemModel> files;
    std::optional<ResDownloaderAuthorModel> author;

    /// Reads a post description object. Throws MessageFormatError when it
    /// is not an object, a required key is missing or of the wrong kind, or
    /// one of its media items is refused.
    static ResDownloaderDataModel fromJson(const Json &json);

    /// Parses the UTF-8 JSON text (bounded, see JsonRead::parseText) and
    /// reads it with fromJson. A text that is not JSON or not an object
    /// throws MessageFormatError (JsonLimitError beyond the value bound).
    static ResDownloaderDataModel fromText(std::string_view text);

    friend bool operator==(const ResDownloaderDataModel &, const ResDownloaderDataModel &) = default;
};

/// The address of a media item when the text is an absolute http or https
/// address with a host; none otherwise.
std::optional<QUrl> parseMediaAddress(const QString &text);
