// The remote settings of the window: the cached groups merged at start, then
// the groups the service returns. Readers always get an answer: the merged
// value, or their own default while nothing (or null) is merged for the key.
#pragma once

#include "app/utility/cloud_control/cloud_config_service.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

class CloudControl {
public:
    using Json = nlohmann::ordered_json;

    /// Longest pattern text accepted from the configuration; a longer one,
    /// or one that does not compile, gives the built-in pattern.
    static constexpr qsizetype maxPatternLength = 4096;

    static CloudControl &shared();
    /// Forgets the merged settings and groups (tests play several
    /// instances in turn).
    static void reset();

    /// Keeps the groups, merges the cached ones, then the fetched ones.
    QCoro::Task<> setup(QStringList groups);
    QCoro::Task<> updateConfig();
    QCoro::Task<> fetchConfig();

    /// The merged value, or the default when the key is absent or null.
    QCoro::Task<Json> readConfig(QString key, Json fallback);
    Json value(const QString &key, const Json &fallback) const;
    /// A text value compiled as a pattern, bounded in size; the default
    /// pattern when the value is not a text, too long or invalid.
    QRegularExpression readPattern(const QString &key, const QString &fallbackPattern) const;

    const Json &config() const { return _config; }
    const QStringList &groups() const { return _groups; }

private:
    void merge(const Json &settings);
    Json _config = Json::object();
    QStringList _groups;
};
