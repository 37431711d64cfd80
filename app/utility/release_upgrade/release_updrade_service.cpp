#include "app/utility/release_upgrade/release_updrade_service.h"

#include "app/utility/release_upgrade/release_upgrade_http_manager.h"

void ReleaseUpdradeService::releaseUpgradeData(const ReleaseUpgradeParameterModel &model,
                                               std::function<void(nlohmann::ordered_json)> success,
                                               std::function<void()> failure) {
    ReleaseUpgradeHttpManager::shared().get(model.toJson(), std::move(success), std::move(failure));
}

QCoro::Task<> ReleaseUpdradeService::releaseUpgradeDataTask(ReleaseUpgradeParameterModel model,
                                                            std::function<void(nlohmann::ordered_json)> success,
                                                            std::function<void()> failure) {
    co_await ReleaseUpgradeHttpManager::post(model.toJson(), std::move(success), std::move(failure));
}

void ReleaseUpdradeService::downloadExeFile(QUrl url, QString path, qint64 sizeCap, std::function<void(QString)> done,
                                            std::function<void(QString, QString)> error,
                                            std::function<void(qint64, qint64)> progress) {
    ReleaseUpgradeHttpManager::shared().download(std::move(url), std::move(path), {}, sizeCap, std::move(done),
                                                 std::move(error), std::move(progress));
}
