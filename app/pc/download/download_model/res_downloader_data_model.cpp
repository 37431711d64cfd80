#include "app/pc/download/download_model/res_downloader_data_model.h"

#include <string>

namespace {

using Json = JsonRead::Json;

// Runs a reader of a part of the description and, when it refuses, names
// where in the description that part is.
template <typename Read>
auto at(const std::string &place, Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const JsonLimitError &) {
        throw;
    } catch (const MessageFormatError &e) {
        throw MessageFormatError(place + ": " + e.what());
    }
}

// A key that must hold a text; its value is not kept.
void requireText(const Json &object, const char *key) {
    (void)JsonRead::requiredText(object, key);
}

double requiredReal(const Json &object, const char *key) {
    const Json *v = JsonRead::find(object, key);
    if (!v || !v->is_number()) {
        JsonRead::fail(key, "a number");
    }
    return v->get<double>();
}

QString textForm(const Json *value) {
    if (!value || value->is_null()) {
        return QStringLiteral("null");
    }
    if (value->is_string()) {
        return JsonRead::toQString(*value);
    }
    return QString::fromStdString(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

std::optional<QUrl> parseMediaAddress(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return std::nullopt;
    }
    return url;
}

ResDownloaderAuthorModel ResDownloaderAuthorModel::fromJson(const Json &json) {
    JsonRead::object(json, "author");
    ResDownloaderAuthorModel author;
    author.id = textForm(JsonRead::find(json, "id"));
    author.userName = JsonRead::requiredText(json, "user_name");
    author.avator = JsonRead::textOr(json, "avator", QString());
    return author;
}

ResDownloaderDataItemModel ResDownloaderDataItemModel::fromJson(const Json &json) {
    return read(json, 0);
}

ResDownloaderDataItemModel ResDownloaderDataItemModel::read(const Json &json, int depth) {
    JsonRead::object(json, "media item");
    ResDownloaderDataItemModel item;
    requireText(json, "f_id");
    item.thumbnail = JsonRead::optionalText(json, "thumbnail");
    item.type = JsonRead::requiredText(json, "type");
    item.url = parseMediaAddress(JsonRead::requiredText(json, "url"));
    item.duration = requiredReal(json, "duration");
    requireText(json, "quality");
    requireText(json, "format");
    const Json *children = JsonRead::find(json, "children");
    if (children && children->is_object() && !children->empty()) {
        if (depth >= maxChildrenDepth) {
            throw MessageFormatError("key \"children\": nested deeper than " + std::to_string(maxChildrenDepth) +
                                     " levels");
        }
        for (auto it = children->begin(); it != children->end(); ++it) {
            const std::string place = "children." + it.key();
            const Json &value = it.value();
            item.children.insert(QString::fromStdString(it.key()),
                                 at(place, [&value, depth] { return read(value, depth + 1); }));
        }
    }
    return item;
}

ResDownloaderDataModel ResDownloaderDataModel::fromJson(const Json &json) {
    JsonRead::object(json, "post description");
    ResDownloaderDataModel post;
    requireText(json, "id");
    requireText(json, "title");
    post.checkType = JsonRead::requiredText(json, "check_type");
    const Json *files = JsonRead::find(json, "files");
    if (files && files->is_array()) {
        std::size_t index = 0;
        for (const Json &element : *files) {
            const std::size_t position = index++;
            if (!element.is_object()) {
                continue;
            }
            post.files.append(at("files[" + std::to_string(position) + "]",
                                 [&element] { return ResDownloaderDataItemModel::fromJson(element); }));
        }
    }
    if (const Json *author = JsonRead::find(json, "author"); author && author->is_object()) {
        try {
            post.author = ResDownloaderAuthorModel::fromJson(*author);
        } catch (const MessageFormatError &) {
            // An author that cannot be read is left out; the post stays.
        }
    }
    requireText(json, "js_ver");
    return post;
}

ResDownloaderDataModel ResDownloaderDataModel::fromText(std::string_view text) {
    const std::optional<Json> json = JsonRead::parseText(text);
    if (!json) {
        throw MessageFormatError("post description: not a JSON text");
    }
    return fromJson(*json);
}
