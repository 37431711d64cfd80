// The upgrade-information request and reply.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct ReleaseUpgradeParameterModel {
    using Json = nlohmann::ordered_json;

    qint64 apiVersion = 1;
    qint64 osVersion = 0;
    qint64 screenWidth = 0;
    qint64 screenHeight = 0;
    QString osType;
    QString identityId;
    QString appId;
    QString appVersion;
    QString net;
    QString traceId;
    QString s;

    /// Every fact from ReleaseUpgradeConfig, in the key order, "s" last.
    static QCoro::Task<ReleaseUpgradeParameterModel> gather();
    /// The request object; every value a text (numbers as decimal digits).
    Json toJson() const;
};

struct ReleaseUpgradeDataModel {
    QString md5;
    QString cdnUrl;
    QString appVersionCode;
    qint64 fileSize = 0;
};

struct ReleaseUpgradeModel {
    using Json = nlohmann::ordered_json;

    qint64 resultCode = 0;
    ReleaseUpgradeDataModel data;

    /// The reply object, every listed key type-checked (a missing key takes
    /// its default); none when "data" is missing or not an object, or a
    /// listed key holds a value of another kind.
    static std::optional<ReleaseUpgradeModel> fromJson(const Json &reply);
    /// The body as strict UTF-8 JSON text of an object, then fromJson.
    static std::optional<ReleaseUpgradeModel> fromBody(const QByteArray &body);
};
