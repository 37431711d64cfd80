// The usage-event recorder's front. After `init`, any code may report a
// custom event, a page entered or a page left; each call is printed (through
// the secret redaction) and handed, in order, to every collector of the
// options. Reporting returns at once and never fails once `init` has run.
#pragma once

#include "app/analytics/src/options.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

/// Reported before the library was started.
class AnalyticsNotStarted : public std::logic_error {
public:
    AnalyticsNotStarted() : std::logic_error("Analytics used before init") {}
};

class Analytics {
public:
    using Json = nlohmann::ordered_json;

    /// Keeps the options; with borvi options, opens the event store in
    /// their folder and starts the upload timer.
    static QCoro::Task<> init(HeaderGenerator generator, Options options);
    static void event(const QString &name, const Json &parameters = Json::object());
    static void pageIn(const QString &name);
    static void pageOut(const QString &name);
    /// Fails with AnalyticsNotStarted before init.
    static const Options &options();
    static bool isStarted();

    /// The application's start of the library (its own module): the
    /// collector address of the service settings, an upload every 60000 ms,
    /// the store in the data folder, one BorviCollector and the
    /// application's header generator.
    static QCoro::Task<> setup(QString dataFolder);
    static constexpr qint64 applicationUploadInterval = 60000;

    /// Forgets the options and stops the store and the upload (tests).
    static void reset();
};
