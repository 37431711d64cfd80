#include "app/utility/release_upgrade/release_upgrade_http_manager.h"

#include "app/common/async.h"
#include "app/common/string_path_extension.h"
#include "app/transfer/message/json_read.h"
#include "app/utility/release_upgrade/package_download.h"
#include "app/utility/release_upgrade/release_upgrade_config.h"
#include "app/utility/service_http.h"
#include "app/utility/service_settings.h"

ReleaseUpgradeHttpManager &ReleaseUpgradeHttpManager::shared() {
    static ReleaseUpgradeHttpManager manager;
    return manager;
}

QCoro::Task<> ReleaseUpgradeHttpManager::post(Json params, std::function<void(Json)> success,
                                              std::function<void()> failure) {
    const ServiceSettings settings = co_await ServiceSettings::get();
    const QUrl url = ServiceSettings::serviceUrl(QStringLiteral("http"), settings.upgradeHost,
                                                 ReleaseUpgradeConfig::requestPath);
    QNetworkRequest request = ServiceHttp::request(url, settings);
    ServiceHttp::Options options;
    options.maxReplyBytes = ReleaseUpgradeHttpManager::maxReplyBytes;
    const ServiceReply reply =
        co_await ServiceHttp::post(request, ReleaseUpgradeConfig::transformRequestBody(params), options);
    if (!reply.hasStatus || reply.status != 200) {
        failure();
        co_return;
    }
    const std::optional<nlohmann::ordered_json> json =
        JsonRead::parseText(std::string_view(reply.body.constData(), size_t(reply.body.size())));
    if (!json || !json->is_object()) {
        co_return; // dropped
    }
    success(*json);
}

void ReleaseUpgradeHttpManager::get(Json params, std::function<void(Json)> success, std::function<void()> failure) {
    detach(post(std::move(params), std::move(success), std::move(failure)),
           QStringLiteral("ReleaseUpgradeHttpManager get"));
}

QUrl ReleaseUpgradeHttpManager::downloadAddress(const QUrl &offered) {
    QUrl url;
    url.setScheme(offered.scheme());
    url.setHost(offered.host());
    url.setPath(offered.path());
    return url;
}

void ReleaseUpgradeHttpManager::download(QUrl url, QString path, QMap<QString, QString>, qint64 sizeCap,
                                         std::function<void(QString)> done,
                                         std::function<void(QString, QString)> error,
                                         std::function<void(qint64, qint64)> progress) {
    PackageDownload::Callbacks callbacks;
    callbacks.done = [done, path] {
        if (done) done(path);
    };
    callbacks.error = [error](QString name, QString message) {
        if (error) error(name, message);
    };
    callbacks.progress = std::move(progress);
    PackageDownload::start(downloadAddress(url), path, sizeCap, std::move(callbacks));
}
