#include "app/pc/screen_settings.h"

#include <optional>

namespace {
std::optional<ScreenSettings> &overridden() {
    static std::optional<ScreenSettings> settings;
    return settings;
}
} // namespace

ScreenSettings ScreenSettings::defaults() {
    ScreenSettings s;
    s.webHost = QStringLiteral("www.pellandor.example");
    return s;
}

const ScreenSettings &ScreenSettings::current() {
    static const ScreenSettings builtIn = defaults();
    return overridden() ? *overridden() : builtIn;
}

void ScreenSettings::set(ScreenSettings settings) {
    overridden() = std::move(settings);
}

void ScreenSettings::reset() {
    overridden().reset();
}

QString ScreenSettings::webSite() const {
    return QStringLiteral("http://") + webHost;
}
