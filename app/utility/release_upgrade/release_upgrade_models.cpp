#include "app/utility/release_upgrade/release_upgrade_models.h"

#include "app/transfer/message/json_read.h"
#include "app/utility/release_upgrade/release_upgrade_config.h"

QCoro::Task<ReleaseUpgradeParameterModel> ReleaseUpgradeParameterModel::gather() {
    ReleaseUpgradeParameterModel m;
    m.apiVersion = co_await ReleaseUpgradeConfig::apiVersion();
    m.osVersion = co_await ReleaseUpgradeConfig::osVersion();
    m.screenWidth = co_await ReleaseUpgradeConfig::screenWidth();
    m.screenHeight = co_await ReleaseUpgradeConfig::screenHeight();
    m.osType = co_await ReleaseUpgradeConfig::osType();
    m.identityId = co_await ReleaseUpgradeConfig::identityId();
    m.appId = co_await ReleaseUpgradeConfig::appId();
    m.appVersion = co_await ReleaseUpgradeConfig::appVersion();
    m.net = co_await ReleaseUpgradeConfig::net();
    m.traceId = co_await ReleaseUpgradeConfig::traceId();
    m.s = co_await ReleaseUpgradeConfig::s();
    co_return m;
}

ReleaseUpgradeParameterModel::Json ReleaseUpgradeParameterModel::toJson() const {
    Json o = Json::object();
    o["api_version"] = std::to_string(apiVersion);
    o["os_version"] = std::to_string(osVersion);
    o["screen_width"] = std::to_string(screenWidth);
    o["screen_height"] = std::to_string(screenHeight);
    o["os_type"] = osType.toStdString();
    o["identity_id"] = identityId.toStdString();
    o["app_id"] = appId.toStdString();
    o["app_version"] = appVersion.toStdString();
    o["net"] = net.toStdString();
    o["trace_id"] = traceId.toStdString();
    o["s"] = s.toStdString();
    return o;
}

namespace {

using Json = nlohmann::ordered_json;

// A listed key: missing or null takes the default; another kind fails.
bool text(const Json &o, const char *key, QString *out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    if (out) *out = QString::fromStdString(it->get<std::string>());
    return true;
}

bool integer(const Json &o, const char *key, qint64 *out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!it->is_number_integer()) return false;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return false;
    if (out) *out = it->get<qint64>();
    return true;
}

} // namespace

std::optional<ReleaseUpgradeModel> ReleaseUpgradeModel::fromJson(const Json &reply) {
    if (!reply.is_object()) return std::nullopt;
    ReleaseUpgradeModel m;
    if (!text(reply, "msg", nullptr) || !integer(reply, "timestamp", nullptr) ||
        !integer(reply, "result_code", &m.resultCode)) {
        return std::nullopt;
    }
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_object()) return std::nullopt;
    const Json &d = *data;
    ReleaseUpgradeDataModel &dm = m.data;
    const bool ok = text(d, "md5", &dm.md5) && integer(d, "download", nullptr) && text(d, "res_id", nullptr) &&
                    integer(d, "is_encrypt", nullptr) && text(d, "cdn_url", &dm.cdnUrl) &&
                    text(d, "app_version_code", &dm.appVersionCode) && text(d, "app_version_name", nullptr) &&
                    text(d, "upgrade_flag", nullptr) && integer(d, "publish_time", nullptr) &&
                    integer(d, "file_size", &dm.fileSize);
    if (!ok) return std::nullopt;
    return m;
}

std::optional<ReleaseUpgradeModel> ReleaseUpgradeModel::fromBody(const QByteArray &body) {
    const std::optional<Json> reply = JsonRead::parseText(std::string_view(body.constData(), size_t(body.size())));
    if (!reply) return std::nullopt;
    return fromJson(*reply);
}
