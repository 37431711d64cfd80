#include "app/analytics/src/analytics.h"

#include "app/analytics/src/borvi/borvi_db_provider.h"
#include "app/analytics/src/borvi/borvi_event.h"
#include "app/analytics/src/borvi/borvi_upload.h"
#include "app/utility/service_settings.h"

#include <QCoreApplication>
#include <QDebug>

#include <memory>

namespace {

std::unique_ptr<Options> &current() {
    static std::unique_ptr<Options> options;
    return options;
}

void print(const char *what, const QString &name, const QString &params) {
    qInfo().noquote() << ServiceSettings::redact(QString::fromLatin1(what) + name + QStringLiteral(" params = ") + params);
}

} // namespace

QCoro::Task<> Analytics::init(HeaderGenerator generator, Options options) {
    // The timers and the store's worker go while the application object
    // still exists, never in the static destructors.
    static const bool cleanupRegistered = [] {
        if (QCoreApplication::instance()) {
            qAddPostRoutine(&Analytics::reset);
        }
        return true;
    }();
    Q_UNUSED(cleanupRegistered);
    current() = std::make_unique<Options>(std::move(options));
    std::shared_ptr<BorviOptions> borvi = current()->borviOptions;
    if (!borvi) {
        co_return;
    }
    borvi->generateBorviHeader = std::move(generator);
    const QString folder = co_await borvi->dbPath();
    co_await BorviDbProvider::instance().init(folder);
    BorviUpload::instance().tryUploadPeriodic();
}

const Options &Analytics::options() {
    if (!current()) {
        throw AnalyticsNotStarted();
    }
    return *current();
}

bool Analytics::isStarted() {
    return current() != nullptr;
}

void Analytics::event(const QString &name, const Json &parameters) {
    const Options &o = options();
    const Json params = parameters.is_object() ? parameters : Json::object();
    print("Analytics event: name = ", name, BorviEvent::describe(params));
    const auto collectors = o.collector;
    for (const auto &c : collectors) {
        c->onLogEvent(name, params);
    }
}

void Analytics::pageIn(const QString &name) {
    const Options &o = options();
    print("Analytics pageIn: name = ", name, QStringLiteral("{}"));
    const auto collectors = o.collector;
    for (const auto &c : collectors) {
        c->onPageInEvent(name, Json::object());
    }
}

void Analytics::pageOut(const QString &name) {
    const Options &o = options();
    print("Analytics pageOut: name = ", name, QStringLiteral("{}"));
    const auto collectors = o.collector;
    for (const auto &c : collectors) {
        c->onPageOutEvent(name, Json::object());
    }
}

void Analytics::reset() {
    BorviUpload::instance().reset();
    BorviDbProvider::instance().reset();
    current().reset();
}
