// A recommended page of the downloader's help: a page whose posts can be
// downloaded, with its icon and address.
#pragma once

#include "app/transfer/message/json_read.h"

#include <QString>

struct DownloadBloggerModel {
    using Json = JsonRead::Json;

    QString id;
    QString name;
    QString iconUrl;
    QString webUrl;

    /// Reads {"id", "name", "icon_url", "web_url"}; throws
    /// MessageFormatError unless the value is an object and all four are texts.
    static DownloadBloggerModel fromJson(const Json &json);
    /// The four keys in that order.
    Json toJson() const;

    friend bool operator==(const DownloadBloggerModel &, const DownloadBloggerModel &) = default;
};
