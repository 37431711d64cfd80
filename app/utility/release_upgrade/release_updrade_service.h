// The middle layer of the self-update: the request object to the HTTP layer,
// and the package download without a query.
#pragma once

#include "app/utility/release_upgrade/release_upgrade_models.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>

class ReleaseUpdradeService {
public:
    static void releaseUpgradeData(const ReleaseUpgradeParameterModel &model,
                                   std::function<void(nlohmann::ordered_json)> success, std::function<void()> failure);
    static QCoro::Task<> releaseUpgradeDataTask(ReleaseUpgradeParameterModel model,
                                                std::function<void(nlohmann::ordered_json)> success,
                                                std::function<void()> failure);
    static void downloadExeFile(QUrl url, QString path, qint64 sizeCap, std::function<void(QString)> done,
                                std::function<void(QString, QString)> error,
                                std::function<void(qint64, qint64)> progress);
};
