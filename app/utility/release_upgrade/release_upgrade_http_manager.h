// The self-update's HTTP layer: the upgrade-information POST and the package
// download. One instance, holding nothing.
#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>

class ReleaseUpgradeHttpManager {
public:
    using Json = nlohmann::ordered_json;
    /// Largest upgrade-information reply read.
    static constexpr qint64 maxReplyBytes = 1024 * 1024;

    static ReleaseUpgradeHttpManager &shared();

    /// POSTs the compact JSON of the parameters to the upgrade host. A
    /// status other than 200 or a failed exchange calls failure; a 200 reply
    /// that is not a JSON object is dropped (neither callback); else success.
    void get(Json params, std::function<void(Json)> success, std::function<void()> failure);
    /// The same, completing once the reply has been handled.
    static QCoro::Task<> post(Json params, std::function<void(Json)> success, std::function<void()> failure);

    /// Downloads scheme + host + path of the address (its port, query and
    /// fragment are dropped; the query map is not used) into the file at
    /// the product path. done gets the path; error a failure name and text.
    void download(QUrl url, QString path, QMap<QString, QString> query, qint64 sizeCap,
                  std::function<void(QString)> done, std::function<void(QString, QString)> error,
                  std::function<void(qint64, qint64)> progress);

    /// The address that is really fetched for an offered one.
    static QUrl downloadAddress(const QUrl &offered);
};

/// The name the application core's start-up knows the download layer by.
using ReleaseUpgradeDioManager = ReleaseUpgradeHttpManager;
