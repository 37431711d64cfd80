#include "app/utility/cloud_control/cloud_config_service.h"

#include "app/common/async.h"
#include "app/transfer/message/json_read.h"
#include "app/utility/application.h"
#include "app/utility/preferences/preferences_store.h"
#include "app/utility/service_settings.h"
#include "app/utility/shell.h"

const QString CloudConfigService::appId = QStringLiteral("com.pellandor.app.pc");
const QString CloudConfigService::cachePrefix = QStringLiteral("Config.business.");

namespace {

using Json = nlohmann::ordered_json;

std::string std_(const QString &s) {
    return s.toStdString();
}

int depthOf(const Json &value) {
    if (!value.is_structured() || value.empty()) {
        return value.is_structured() ? 1 : 0;
    }
    int deepest = 0;
    for (const auto &child : value) {
        deepest = std::max(deepest, depthOf(child));
    }
    return deepest + 1;
}

std::optional<Json> cachedItem(const std::shared_ptr<PreferencesStore> &store, const QString &code) {
    const std::optional<QString> text = store->getString(CloudConfigService::cachePrefix + code);
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const QByteArray utf8 = text->toUtf8();
    if (utf8.size() > CloudConfigService::maxReplyBytes) {
        return std::nullopt;
    }
    std::optional<Json> item = JsonRead::parseText(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!item || !CloudConfigService::isGroupItem(*item)) {
        return std::nullopt;
    }
    return item;
}

// Removes the last n code points of well-formed UTF-8; none when it holds
// fewer than n.
std::optional<std::string> dropLastCharacters(const std::string &text, int n) {
    size_t end = text.size();
    for (int i = 0; i < n; ++i) {
        if (end == 0) {
            return std::nullopt;
        }
        --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
    }
    return text.substr(0, end);
}

} // namespace

bool CloudConfigService::isGroupItem(const Json &item) {
    if (!item.is_object()) return false;
    auto code = item.find("businessCode");
    auto version = item.find("businessVersion");
    auto map = item.find("configMap");
    return code != item.end() && code->is_string() && !code->get<std::string>().empty() && version != item.end() &&
           version->is_number_integer() && map != item.end() && map->is_object() && depthOf(item) <= maxJsonDepth;
}

QCoro::Task<Json> CloudConfigService::readCondig(QString code) {
    auto store = co_await PreferencesStore::shared();
    const std::optional<Json> item = cachedItem(store, code);
    co_return item ? (*item)["configMap"] : Json::object();
}

QCoro::Task<qint64> CloudConfigService::cachedVersion(QString code) {
    auto store = co_await PreferencesStore::shared();
    const std::optional<Json> item = cachedItem(store, code);
    co_return item ? (*item)["businessVersion"].get<qint64>() : -1;
}

QCoro::Task<> CloudConfigService::save(QString key, QString text) {
    auto store = co_await PreferencesStore::shared();
    co_await store->setString(std::move(key), std::move(text));
}

QCoro::Task<Json> CloudConfigService::properties() {
    const QString id = co_await Application::borviId();
    const qint64 ver = co_await Application::ver();
    const QString osVer = co_await Shell::osVersion();
    const QString country = co_await Application::country();
    const qint64 width = co_await Shell::screenWidth();
    const qint64 height = co_await Shell::screenHeight();
    Json p = Json::object();
    p["borvi_id"] = std_(id);
    p["device_id"] = std_(id);
    p["app_id"] = std_(appId);
    p["app_ver_name"] = std::to_string(ver);
    p["app_ver"] = std::to_string(ver);
    p["device_category"] = "PC";
    p["device_model"] = "PC";
    p["os_type"] = "windows";
    p["os_ver"] = std_(osVer);
    p["lang"] = "en";
    p["country"] = std_(country);
    p["carrier"] = "";
    p["screen_width"] = width;
    p["screen_height"] = height;
    co_return p;
}

QCoro::Task<std::unique_ptr<CloudConfigRequest>>
CloudConfigService::request(QList<std::pair<QString, qint64>> versions) {
    const ServiceSettings settings = co_await ServiceSettings::get();
    auto request = std::make_unique<CloudConfigRequest>();
    request->host = settings.cloudConfigHost;
    Json groups = Json::array();
    for (const auto &[code, version] : versions) {
        Json g = Json::object();
        g["businessCode"] = std_(code);
        g["businessVersion"] = version;
        groups.push_back(std::move(g));
    }
    Json body = Json::object();
    body["appId"] = std_(appId);
    body["businessGroupList"] = std::move(groups);
    body["conditionProperty"] = co_await properties();
    request->body = std::move(body);
    co_return request;
}

QList<Json> CloudConfigService::readReply(const QByteArray &plaintext, const QStringList &requested) {
    QList<Json> items;
    if (plaintext.isEmpty() || plaintext.size() > maxReplyBytes) {
        return items;
    }
    const std::string bytes(plaintext.constData(), size_t(plaintext.size()));
    if (!JsonRead::isValidUtf8(bytes)) {
        return items;
    }
    const int padding = static_cast<unsigned char>(bytes.back());
    const std::optional<std::string> text = dropLastCharacters(bytes, padding);
    if (!text) {
        return items;
    }
    const std::optional<Json> reply = JsonRead::parseText(*text);
    if (!reply || !reply->is_object()) {
        return items;
    }
    auto data = reply->find("data");
    if (data == reply->end() || !data->is_array()) {
        return items;
    }
    for (const Json &item : *data) {
        if (!isGroupItem(item)) {
            continue; // one bad item never stops the others
        }
        if (!requested.contains(QString::fromStdString(item["businessCode"].get<std::string>()))) {
            continue;
        }
        items.append(item);
    }
    return items;
}

QCoro::Task<Json> CloudConfigService::fetchConfig(QStringList groups) {
    co_await ServiceSettings::get();
    QList<std::pair<QString, qint64>> versions;
    QStringList requested;
    for (const QString &code : groups) {
        if (requested.contains(code)) {
            continue;
        }
        requested.append(code);
        versions.append({code, co_await cachedVersion(code)});
    }
    std::unique_ptr<CloudConfigRequest> request = co_await CloudConfigService::request(versions);
    HttpRequestSender::Response response;
    try {
        response = co_await HttpRequestSender::post(*request);
    } catch (const HttpRequestError &) {
        co_return Json::object();
    }
    const QList<Json> items = readReply(response.data, requested);
    // The store is fetched first so that each save below reaches it (and its
    // writer) at once; the writes themselves are not waited for.
    std::shared_ptr<PreferencesStore> store = items.isEmpty() ? nullptr : co_await PreferencesStore::shared();
    Json result = Json::object();
    for (const Json &item : items) {
        const std::string code = item["businessCode"].get<std::string>();
        result[code] = item["configMap"];
        const std::string text = item.dump(-1, ' ', false, Json::error_handler_t::replace);
        detach(store->setString(cachePrefix + QString::fromStdString(code), QString::fromStdString(text)),
               QStringLiteral("CloudConfigService save"));
    }
    co_return result;
}
