#include "app/analytics/src/options.h"

#include "app/analytics/src/borvi/borvi_collector.h"
#include "app/utility/service_settings.h"

#include <QStandardPaths>

QString BaseOptions::defaultDatabaseFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString BorviOptions::defaultUrlPath() {
    return QStringLiteral("https://") + ServiceSettings::current().collectorHost + QStringLiteral("/");
}

BorviOptions BorviOptions::make(Named named) {
    BorviOptions o;
    o.dbPath = named.dbPath ? *named.dbPath : DeferredText([]() -> QCoro::Task<QString> {
        co_return defaultDatabaseFolder();
    });
    o.urlPath = named.urlPath ? *named.urlPath : defaultUrlPath();
    if (named.uploadIntervalTimeMax) o.uploadIntervalTimeMax = *named.uploadIntervalTimeMax;
    if (named.waitPeriod) o.waitPeriod = *named.waitPeriod;
    return o;
}

Options::Options(std::optional<BorviOptions> borvi, std::optional<CollectorFactory> factory) {
    if (factory) {
        collector = (*factory)();
        for (const auto &c : collector) {
            if (std::dynamic_pointer_cast<BorviCollector>(c)) {
                borviOptions = std::make_shared<BorviOptions>(borvi ? *borvi : BorviOptions::make());
                break;
            }
        }
    } else {
        collector = {std::make_shared<BorviCollector>(), std::make_shared<OrvakCollector>()};
        borviOptions = std::make_shared<BorviOptions>(borvi ? *borvi : BorviOptions::make());
    }
}
