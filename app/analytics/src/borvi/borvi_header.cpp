#include "app/analytics/src/borvi/borvi_header.h"

namespace {

using Json = nlohmann::ordered_json;

Json text(const QString &s) {
    return s.toStdString();
}

template <typename T>
Json optional(const std::optional<T> &v) {
    if (!v) return nullptr;
    if constexpr (std::is_same_v<T, QString>) {
        return v->toStdString();
    } else {
        return *v;
    }
}

} // namespace

Json BorviHeader::toJson() const {
    Json o = Json::object();
    o["android_id"] = text(androidId);
    o["os_name"] = text(osName);
    o["os_ver"] = text(osVer);
    o["device_model"] = text(deviceModel);
    o["app_ver_name"] = text(appVerName);
    o["app_ver_code"] = appVerCode;
    o["app_id"] = text(appId);
    o["borvi_id"] = text(borviId);
    o["nd_id"] = text(ndId);
    o["resolution"] = text(resolution);
    o["sdk_ver"] = optional(sdkVer);
    o["pcount"] = pcount;
    o["release_channel"] = text(releaseChannel);
    o["manufacture"] = text(manufacture);
    o["pid"] = text(pid);
    o["device_id"] = text(deviceId);
    o["device_id_type"] = text(deviceIdType);
    o["language"] = text(language);
    o["country"] = text(country);
    o["carrier"] = text(carrier);
    o["app_token"] = text(appToken);
    o["commit_id"] = text(commitId);
    o["commit_time"] = optional(commitTime);
    o["time_zone"] = timeZone;
    o["net_type"] = optional(netType);
    o["promotion_channel"] = text(promotionChannel);
    o["promotion_channel_detail"] = optional(promotionChannelDetail);
    return o;
}

QString BorviHeader::toJsonText() const {
    return QString::fromStdString(toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json BorviLog::toJson() const {
    Json o = Json::object();
    o["header"] = text(header);
    o["events"] = text(events);
    o["lat"] = optional(lat);
    o["lng"] = optional(lng);
    o["id"] = optional(id);
    return o;
}

Json BorviLogExt::toJson() const {
    Json o = Json::object();
    o["header"] = header;
    o["events"] = text(events);
    o["lat"] = optional(lat);
    o["lng"] = optional(lng);
    o["id"] = id;
    return o;
}
