#include "app/pc/download/download_model/download_blogger_model.h"

DownloadBloggerModel DownloadBloggerModel::fromJson(const Json &json) {
    JsonRead::object(json, "recommended page");
    DownloadBloggerModel model;
    model.id = JsonRead::requiredText(json, "id");
    model.name = JsonRead::requiredText(json, "name");
    model.iconUrl = JsonRead::requiredText(json, "icon_url");
    model.webUrl = JsonRead::requiredText(json, "web_url");
    return model;
}

DownloadBloggerModel::Json DownloadBloggerModel::toJson() const {
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["icon_url"] = iconUrl.toStdString();
    json["web_url"] = webUrl.toStdString();
    return json;
}
