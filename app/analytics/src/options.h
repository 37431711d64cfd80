// The analytics library's options and the collector interface.
#pragma once

#include "app/analytics/src/borvi/borvi_header.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

using HeaderGenerator = std::function<QCoro::Task<BorviHeader>()>;
using DeferredText = std::function<QCoro::Task<QString>()>;

class BaseCollector {
public:
    using Json = nlohmann::ordered_json;
    virtual ~BaseCollector() = default;
    virtual void onPageInEvent(const QString &name, const Json &parameters) = 0;
    virtual void onPageOutEvent(const QString &name, const Json &parameters) = 0;
    virtual void onLogEvent(const QString &name, const Json &parameters) = 0;
};

/// The second collector of the default list; it only counts what it gets.
class OrvakCollector : public BaseCollector {
public:
    void onPageInEvent(const QString &name, const Json &) override { received.append(name); }
    void onPageOutEvent(const QString &name, const Json &) override { received.append(name); }
    void onLogEvent(const QString &name, const Json &) override { received.append(name); }
    QStringList received;
};

struct BaseOptions {
    qint64 uploadIntervalTimeMax = 45000;
    int uploadItemCountMax = 50;
    bool isNonWifiUploadEnabled = true;
    int waitCount = 5;
    qint64 waitPeriod = 5000;
    DeferredText dbPath;

    /// The platform's folder for databases of this application.
    static QString defaultDatabaseFolder();
};

struct OrvakOptions : BaseOptions {};

struct BorviOptions : BaseOptions {
    QString urlPath;
    HeaderGenerator generateBorviHeader;

    /// The values that may be given; everything else keeps its default.
    struct Named {
        std::optional<DeferredText> dbPath;
        std::optional<QString> urlPath;
        std::optional<qint64> uploadIntervalTimeMax;
        /// Shortens the buffer's wait (tests; the product keeps 5000 ms).
        std::optional<qint64> waitPeriod;
    };
    static BorviOptions make(Named named = {});
    /// "https://" + the collector host of the service settings + "/".
    static QString defaultUrlPath();
};

using CollectorFactory = std::function<QList<std::shared_ptr<BaseCollector>>()>;

struct Options {
    QList<std::shared_ptr<BaseCollector>> collector;
    std::shared_ptr<BorviOptions> borviOptions;

    Options(std::optional<BorviOptions> borvi = std::nullopt, std::optional<CollectorFactory> factory = std::nullopt);
};
