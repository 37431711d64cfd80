// The application's start of the analytics library.
#include "app/analytics/src/analytics.h"
#include "app/analytics/src/borvi/borvi_collector.h"
#include "app/utility/analytics/borvi_header_wrapper.h"
#include "app/utility/service_settings.h"

QCoro::Task<> Analytics::setup(QString dataFolder) {
    const ServiceSettings settings = co_await ServiceSettings::get();
    BorviOptions::Named named;
    named.urlPath = QStringLiteral("https://") + settings.collectorHost;
    named.uploadIntervalTimeMax = applicationUploadInterval;
    named.dbPath = DeferredText([dataFolder]() -> QCoro::Task<QString> { co_return dataFolder; });
    CollectorFactory factory = [] {
        return QList<std::shared_ptr<BaseCollector>>{std::make_shared<BorviCollector>()};
    };
    Options options(BorviOptions::make(named), factory);
    HeaderGenerator generator = []() -> QCoro::Task<BorviHeader> {
        BorviHeaderWrapper wrapper;
        co_return co_await wrapper.toBorviHeader();
    };
    co_await init(generator, std::move(options));
}
