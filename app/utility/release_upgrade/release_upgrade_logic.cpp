#include "app/utility/release_upgrade/release_upgrade_logic.h"

#include "app/common/async.h"
#include "app/utility/release_upgrade/release_updrade_service.h"
#include "app/utility/release_upgrade/release_upgrade.h"
#include "app/utility/release_upgrade/release_upgrade_config.h"
#include "app/utility/release_upgrade/release_upgrade_models.h"
#include "app/utility/service_settings.h"

QCoro::Task<> ReleaseUpgradeLogic::releaseUpgradeDataTask(Success onSuccess, std::function<void()> onFailure) {
    co_await ServiceSettings::get();
    const ReleaseUpgradeParameterModel model = co_await ReleaseUpgradeParameterModel::gather();
    // The reply object: dropped when it cannot be read, a failure for a
    // result code other than 200, and an offer only with a version code that
    // may become part of a file name.
    auto read = [onSuccess, onFailure](nlohmann::ordered_json reply) {
        const std::optional<ReleaseUpgradeModel> m = ReleaseUpgradeModel::fromJson(reply);
        if (!m) {
            return;
        }
        if (m->resultCode != 200) {
            onFailure();
            return;
        }
        if (!ReleaseUpgradeConfig::isVersionCodeText(m->data.appVersionCode)) {
            return;
        }
        onSuccess(m->data.md5, m->data.appVersionCode, m->data.cdnUrl, std::max<qint64>(0, m->data.fileSize));
    };
    co_await ReleaseUpdradeService::releaseUpgradeDataTask(model, read, onFailure);
}

void ReleaseUpgradeLogic::releaseUpgradeData(Success onSuccess, std::function<void()> onFailure) {
    detach(releaseUpgradeDataTask(std::move(onSuccess), std::move(onFailure)),
           QStringLiteral("ReleaseUpgradeLogic releaseUpgradeData"));
}

void ReleaseUpgradeLogic::downloadFile(QString url, QString path, std::function<void(bool)> onDone,
                                       std::function<void(QString)> onError,
                                       std::function<void(qint64, qint64)> onProgress, qint64 sizeCap) {
    const qint64 cap = sizeCap > 0 ? sizeCap : ServiceSettings::current().packageSizeLimit;
    ReleaseUpdradeService::downloadExeFile(
        QUrl(url, QUrl::StrictMode), std::move(path), cap,
        [onDone](QString) {
            if (onDone) onDone(true);
        },
        [onError](QString, QString message) {
            if (onError) onError(message);
        },
        std::move(onProgress));
}

QCoro::Task<bool> ReleaseUpgradeLogic::verify(QString path, QString md5) {
    const std::optional<QString> actual = co_await ReleaseUpgrade::fileMD5(std::move(path));
    co_return actual.has_value() && *actual == md5;
}
