#include "app/pc/pc_utility.h"

#include "app/pc/protected_text.h"
#include "app/pc/screen_settings.h"
#include "app/pc/toast/toast_overlay.h"
#include "app/pc/windows_registry_utility.h"
#include "app/utility/shell.h"
#include "app/utility/special_folder_path.h"

#include <QDebug>
#include <QStringList>

#include <cmath>

namespace {

// A folder setting: a text of at least one character, else the default.
QCoro::Task<QString> folderSetting(QString name) {
    const QCborValue stored = co_await WindowsRegistryUtility::getFromRegistry(std::move(name));
    if (stored.isString() && !stored.toString().isEmpty()) {
        co_return stored.toString();
    }
    QString fallback = co_await PcUtility::defaultPath();
    co_return fallback;
}

// A text setting without default: any stored text, anything else "".
QCoro::Task<QString> textSetting(QString name) {
    const QCborValue stored = co_await WindowsRegistryUtility::getFromRegistry(std::move(name));
    co_return stored.isString() ? stored.toString() : QString();
}

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
           || c == '~';
}

} // namespace

// --- folders -----------------------------------------------------------------

QCoro::Task<QString> PcUtility::localSelectPath() {
    return folderSetting(RegistryName::settingSelectPath);
}

QCoro::Task<> PcUtility::saveSelectPath(QString path) {
    return WindowsRegistryUtility::saveIntoRegistry(RegistryName::settingSelectPath, path);
}

QCoro::Task<QString> PcUtility::getDownloadSelectPath() {
    return folderSetting(RegistryName::downloadSelectPath);
}

QCoro::Task<> PcUtility::saveDownloadPath(QString path) {
    return WindowsRegistryUtility::saveIntoRegistry(RegistryName::downloadSelectPath, path);
}

QCoro::Task<QString> PcUtility::getBackupSelectPath() {
    return folderSetting(RegistryName::backupSelectPath);
}

QCoro::Task<> PcUtility::saveBackupPath(QString path) {
    return WindowsRegistryUtility::saveIntoRegistry(RegistryName::backupSelectPath, path);
}

QCoro::Task<QString> PcUtility::defaultPath() {
    const std::optional<QString> documents = co_await PlatformWindowsSpecialFolderPath::personal.path();
    co_return documents.value_or(QString()) + QStringLiteral("\\Pellandor");
}

// --- values of the settings window ---------------------------------------------

QCoro::Task<QString> PcUtility::localSSidName() {
    return textSetting(RegistryName::customSsidName);
}

QCoro::Task<> PcUtility::saveSSidName(QString name) {
    return WindowsRegistryUtility::saveIntoRegistry(RegistryName::customSsidName, name);
}

QCoro::Task<QString> PcUtility::localSSidPwd() {
    const QString stored = co_await textSetting(RegistryName::customPassword);
    if (stored.isEmpty()) {
        co_return stored;
    }
    QString plain = co_await ProtectedText::unprotect(stored);
    co_return plain;
}

QCoro::Task<> PcUtility::saveSSidPwd(QString passphrase) {
    // An empty passphrase is kept as the empty text: there is nothing to hide.
    QString stored = passphrase.isEmpty() ? QString() : co_await ProtectedText::protect(passphrase);
    co_await WindowsRegistryUtility::saveIntoRegistry(RegistryName::customPassword, stored);
}

QCoro::Task<qint64> PcUtility::getForidInputCheckValue() {
    return WindowsRegistryUtility::get<qint64>(RegistryName::forbidInput, 0);
}

QCoro::Task<> PcUtility::saveForidInputCheckBox(bool checked) {
    return WindowsRegistryUtility::saveIntoRegistry(RegistryName::forbidInput, QCborValue(checked));
}

QCoro::Task<bool> PcUtility::autoStartCheckBoxValue() {
    return Shell::isAutoStartup();
}

QCoro::Task<> PcUtility::saveAutoStartCheckBoxValue(bool enabled) {
    co_await Shell::setAutoStartup(enabled);
}

// --- pairing payloads -------------------------------------------------------------

QString PcUtility::formEncode(const QString &text) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray bytes = text.toUtf8();
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (unreserved(c)) {
            out.append(QLatin1Char(c));
        } else if (c == ' ') {
            out.append(QLatin1Char('+'));
        } else {
            const auto b = static_cast<unsigned char>(c);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

QString PcUtility::payloadUri(const QString &host, const QString &path, const QList<std::pair<QString, QString>> &pairs) {
    QStringList query;
    for (const auto &[key, value] : pairs) {
        if (!value.isEmpty()) {
            query.append(formEncode(key) + QLatin1Char('=') + formEncode(value));
        }
    }
    QString uri = QStringLiteral("http://") + host + path;
    if (!query.isEmpty()) {
        uri += QLatin1Char('?') + query.join(QLatin1Char('&'));
    }
    return uri;
}

QString PcUtility::wifiUri(const QString &ssid, const QString &passphrase) {
    const QString ps = QString::fromLatin1(passphrase.toUtf8().toBase64());
    return payloadUri(ScreenSettings::current().webHost, QStringLiteral("/1"),
                      {{QStringLiteral("t"), QStringLiteral("1")},
                       {QStringLiteral("d"), QStringLiteral("1")},
                       {QStringLiteral("sid"), ssid},
                       {QStringLiteral("ps"), ps},
                       {QStringLiteral("b"), QStringLiteral("0")}});
}

QString PcUtility::wifiUriInIpMode(const QString &ssid, const QString &ip) {
    return payloadUri(ScreenSettings::current().webHost, QStringLiteral("/0"),
                      {{QStringLiteral("t"), QStringLiteral("1")},
                       {QStringLiteral("d"), QStringLiteral("2")},
                       {QStringLiteral("sid"), ssid},
                       {QStringLiteral("ip"), ip},
                       {QStringLiteral("pi"), QStringLiteral("0")}});
}

QString PcUtility::backupWifiUri(const QString &payload) {
    const qsizetype question = payload.indexOf(QLatin1Char('?'));
    if (question < 0) {
        return payload;
    }
    QStringList pairs = payload.mid(question + 1).split(QLatin1Char('&'));
    for (QString &pair : pairs) {
        if (pair.startsWith(QLatin1String("t="))) {
            pair = QStringLiteral("t=5");
        }
    }
    return payload.left(question + 1) + pairs.join(QLatin1Char('&'));
}

// --- texts ------------------------------------------------------------------------------

QString PcUtility::versionString(qint64 code) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(code / 1000000)
        .arg((code % 1000000) / 10000)
        .arg((code % 10000) / 10)
        .arg(code % 10);
}

QString PcUtility::formatFileSize(double bytes) {
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    constexpr int kLastUnit = 8;
    // Dividing by 1024 is exact in binary, and long double holds ten times a
    // double exactly, so the rounding sees the exact value.
    long double x = bytes;
    int unit = 0;
    while (x > 1000 && unit < kLastUnit) {
        x /= 1024;
        ++unit;
    }
    if (unit == 0) {
        const long double whole = std::floor(x + 0.5L);
        return QString::number(qint64(whole)) + QLatin1Char('B');
    }
    const auto tenths = qint64(std::floor(x * 10 + 0.5L));
    return QStringLiteral("%1.%2 %3").arg(tenths / 10).arg(tenths % 10).arg(QLatin1String(units[unit - 1]));
}

void showToast(const QString &text) {
    if (ToastOverlay *overlay = ToastOverlay::current()) {
        overlay->show(text);
    } else {
        qInfo() << "showToast: no window for the toast";
    }
}
