#include "app/utility/install_settings.h"

#include "app/common/string_path_extension.h"
#include "app/utility/user_directory.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

const QString InstallSettings::fileName = QStringLiteral("install.json");
const QString InstallSettings::passphraseKey = QStringLiteral("hotspot_passphrase");

namespace {

void reportUnusable(const QString &reason) {
    qWarning().noquote() << "InstallSettings: no usable hotspot pass phrase (" + reason + ")";
}

} // namespace

QString InstallSettings::passphraseFrom(const QByteArray &content, QString *reason) {
    auto fail = [reason](const char *why) {
        if (reason) *reason = QString::fromLatin1(why);
        return QString();
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return fail("the settings file is not a JSON object");
    }
    const QJsonValue value = doc.object().value(passphraseKey);
    if (!value.isString()) {
        return fail("the pass phrase is missing or not a text");
    }
    const QString text = value.toString();
    if (text.size() != 8) {
        return fail("the pass phrase is not 8 decimal digits");
    }
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return fail("the pass phrase is not 8 decimal digits");
        }
    }
    return text;
}

QCoro::Task<QString> InstallSettings::hotspotPassphrase() {
    QString folder;
    try {
        folder = co_await WindowsUserDirectory::data();
    } catch (const std::exception &e) {
        reportUnusable(QString::fromUtf8(e.what()));
        co_return QString();
    }
    const QString path = StringPathExtension::nativePath(folder + QStringLiteral("\\") + fileName);
    auto read = [path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        // A real settings file is a few dozen bytes.
        return file.read(64 * 1024);
    };
    QFuture<std::optional<QByteArray>> job = QtConcurrent::run(read);
    const std::optional<QByteArray> content = co_await job;
    if (!content) {
        reportUnusable(QStringLiteral("cannot read ") + path);
        co_return QString();
    }
    QString reason;
    QString passphrase = passphraseFrom(*content, &reason);
    if (passphrase.isEmpty()) {
        reportUnusable(reason + QStringLiteral(" in ") + path);
    }
    co_return passphrase;
}
