// The header of one stored batch (27 keys in a fixed order), and a batch as
// stored (`BorviLog`) and as uploaded (`BorviLogExt`).
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct BorviHeader {
    using Json = nlohmann::ordered_json;

    QString androidId;
    QString osName = QStringLiteral("windows");
    QString osVer;
    QString deviceModel = QStringLiteral("pc");
    QString appVerName;
    qint64 appVerCode = 0;
    QString appId = QStringLiteral("com.pellandor.app.pc");
    QString borviId;
    QString ndId;
    QString resolution;
    std::optional<qint64> sdkVer;
    qint64 pcount = 32;
    QString releaseChannel;
    QString manufacture;
    QString pid;
    QString deviceId;
    QString deviceIdType = QStringLiteral("uuid");
    QString language = QStringLiteral("en");
    QString country;
    QString carrier;
    QString appToken;
    QString commitId;
    std::optional<qint64> commitTime;
    qint64 timeZone = 0;
    std::optional<qint64> netType;
    QString promotionChannel;
    std::optional<QString> promotionChannelDetail;

    Json toJson() const;
    /// The compact JSON text of toJson().
    QString toJsonText() const;
};

struct BorviLog {
    using Json = nlohmann::ordered_json;
    QString header; // JSON text
    QString events; // stored events text
    std::optional<QString> lat;
    std::optional<QString> lng;
    std::optional<qint64> id;

    /// A batch not stored yet (no position, no id).
    static BorviLog of(QString header, QString events) {
        BorviLog log;
        log.header = std::move(header);
        log.events = std::move(events);
        return log;
    }

    Json toJson() const;
};

struct BorviLogExt {
    using Json = nlohmann::ordered_json;
    Json header = Json::object();
    QString events; // upload form
    std::optional<QString> lat;
    std::optional<QString> lng;
    qint64 id = 0;

    Json toJson() const;
};
