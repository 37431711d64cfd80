// Typed access to the application's values under its registry key. Nothing
// is cached: every read asks the host, so what one window writes the next
// read in any window sees.
#pragma once

#include <QByteArray>
#include <QCborValue>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <type_traits>

namespace registry_detail {

// Which stored kind a requested type reads. A flag is stored as the integer
// 1 or 0 and read back as an integer.
template <typename T>
struct Kind;
template <>
struct Kind<qint64> {
    static bool holds(const QCborValue &v) { return v.isInteger(); }
    static qint64 take(const QCborValue &v) { return v.toInteger(); }
};
template <>
struct Kind<QString> {
    static bool holds(const QCborValue &v) { return v.isString(); }
    static QString take(const QCborValue &v) { return v.toString(); }
};
template <>
struct Kind<QByteArray> {
    static bool holds(const QCborValue &v) { return v.isByteArray(); }
    static QByteArray take(const QCborValue &v) { return v.toByteArray(); }
};
template <typename T>
struct Kind<std::optional<T>> {
    static bool holds(const QCborValue &v) { return Kind<T>::holds(v); }
    static std::optional<T> take(const QCborValue &v) { return Kind<T>::take(v); }
};

} // namespace registry_detail

class WindowsRegistryUtility {
public:
    /// "SOFTWARE\Pellandor Team\Pellandor"
    static const QString productKey;

    /// The value exactly as the host gives it (text, integer or bytes), or
    /// null when it is missing. Fails when the host's read fails.
    static QCoro::Task<QCborValue> getFromRegistry(QString name);

    /// The stored value when it is of kind T (qint64, QString, QByteArray, or
    /// an optional of one of them), else the default. Nothing is converted:
    /// a text of digits read as an integer gives the default.
    template <typename T>
    static QCoro::Task<T> get(QString name, T fallback) {
        const QCborValue raw = co_await getFromRegistry(std::move(name));
        if (registry_detail::Kind<T>::holds(raw)) {
            co_return registry_detail::Kind<T>::take(raw);
        }
        co_return fallback;
    }

    /// Writes without waiting: null writes nothing, a flag is written as 1
    /// or 0, anything else unchanged. Completes at once; a refused write is
    /// not noticed.
    static QCoro::Task<> saveIntoRegistry(QString name, QCborValue value);
};

/// The names of the values under the product key.
namespace RegistryName {
inline const QString launchCount = QStringLiteral("launch.count");
inline const QString launchFirstTime = QStringLiteral("launch.firstTime");
inline const QString ssidName = QStringLiteral("SSID_NAME_REGISTRY_KEY");
inline const QString settingSelectPath = QStringLiteral("setting.select.path");
inline const QString downloadSelectPath = QStringLiteral("download.select.path");
inline const QString backupSelectPath = QStringLiteral("backup.select.path");
inline const QString customSsidName = QStringLiteral("setting.custom.ssidName");
inline const QString customPassword = QStringLiteral("setting.custom.password");
inline const QString forbidInput = QStringLiteral("setting.forbid.input");
inline const QString updateZipPath = QStringLiteral("update.custom.zip.path");
inline const QString updateZipMd5 = QStringLiteral("update.custom.zip.md5");
inline const QString updateZipVersion = QStringLiteral("update.custom.zip.version");
} // namespace RegistryName
