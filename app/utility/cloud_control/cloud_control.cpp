#include "app/utility/cloud_control/cloud_control.h"

#include <memory>

namespace {

std::unique_ptr<CloudControl> &instance() {
    static std::unique_ptr<CloudControl> control;
    return control;
}

} // namespace

CloudControl &CloudControl::shared() {
    auto &control = instance();
    if (!control) {
        control = std::make_unique<CloudControl>();
    }
    return *control;
}

void CloudControl::reset() {
    instance().reset();
}

void CloudControl::merge(const Json &settings) {
    if (!settings.is_object()) {
        return;
    }
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        _config[it.key()] = it.value();
    }
}

QCoro::Task<> CloudControl::setup(QStringList groups) {
    _groups = std::move(groups);
    co_await updateConfig();
    co_await fetchConfig();
}

QCoro::Task<> CloudControl::updateConfig() {
    const QStringList groups = _groups;
    for (const QString &code : groups) {
        const Json cached = co_await CloudConfigService::readCondig(code);
        merge(cached);
    }
}

QCoro::Task<> CloudControl::fetchConfig() {
    const Json fetched = co_await CloudConfigService::fetchConfig(_groups);
    for (auto it = fetched.begin(); it != fetched.end(); ++it) {
        merge(it.value());
    }
}

CloudControl::Json CloudControl::value(const QString &key, const Json &fallback) const {
    auto it = _config.find(key.toStdString());
    if (it == _config.end() || it->is_null()) {
        return fallback;
    }
    return *it;
}

QCoro::Task<CloudControl::Json> CloudControl::readConfig(QString key, Json fallback) {
    co_return value(key, fallback);
}

QRegularExpression CloudControl::readPattern(const QString &key, const QString &fallbackPattern) const {
    const Json v = value(key, Json());
    if (v.is_string()) {
        const QString text = QString::fromStdString(v.get<std::string>());
        if (text.size() <= maxPatternLength) {
            QRegularExpression pattern(text);
            if (pattern.isValid()) {
                return pattern;
            }
        }
    }
    return QRegularExpression(fallbackPattern);
}
