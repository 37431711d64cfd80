#include "app/utility/service_settings.h"

#include "app/common/async.h"
#include "app/common/string_path_extension.h"
#include "app/utility/user_directory.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>

const QString ServiceSettings::fileName = QStringLiteral("services.json");

namespace {

struct State {
    std::optional<ServiceSettings> given; // by set()
    std::optional<ServiceSettings> read;  // from the file
    QStringList secrets;                  // everything ever configured
    std::unique_ptr<LazyShared<ServiceSettings>> loader;
};

State &state() {
    static State s;
    return s;
}

void remember(const ServiceSettings &settings) {
    for (const QString &secret : {settings.replyKeySecret, settings.analyticsAppToken}) {
        if (!secret.isEmpty() && !state().secrets.contains(secret)) {
            state().secrets.append(secret);
        }
    }
}

QCoro::Task<ServiceSettings> readFile() {
    ServiceSettings settings = ServiceSettings::defaults();
    QString folder;
    try {
        folder = co_await WindowsUserDirectory::data();
    } catch (const std::exception &) {
        co_return settings;
    }
    const QString path = StringPathExtension::nativePath(folder + QStringLiteral("\\") + ServiceSettings::fileName);
    auto read = [path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.read(256 * 1024);
    };
    QFuture<std::optional<QByteArray>> job = QtConcurrent::run(read);
    const std::optional<QByteArray> content = co_await job;
    if (!content) {
        co_return settings;
    }
    QStringList problems;
    settings = ServiceSettings::fromJson(*content, settings, &problems);
    for (const QString &problem : problems) {
        qWarning().noquote() << "ServiceSettings:" << path << problem;
    }
    co_return settings;
}

} // namespace

ServiceSettings ServiceSettings::defaults() {
    ServiceSettings s;
    s.cloudConfigHost = QStringLiteral("config.pellandor.com");
    s.upgradeHost = QStringLiteral("upgrade.pellandor.com");
    s.collectorHost = QStringLiteral("collector.pellandor.com");
    s.envelopePublicKey = QStringLiteral(
        "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQClPohCZb3YAmTYthXLS7ZRS0iphuVq5T6JoMYnJdAIDBP2/NRAtORUvQ3pKvSviA4+tOA1/"
        "Ghwc5OTBYrreFDIzaSIZptUo6fLSL58p1UpgWnlFdDoAZ6pGfUNeDMCLe1VQHfTkZI+3H4joPQUO64tlamfoRUkO0ue5KdisSNRvwIDAQAB");
    s.replyKeySecret = QStringLiteral("22807bcc183edda5bcf2d7ee2");
    s.analyticsAppToken = QStringLiteral("PELLAN_P");
    s.extraCaCertificates = QString();
    s.packageSizeLimit = 512LL * 1024 * 1024;
    return s;
}

const ServiceSettings &ServiceSettings::current() {
    State &s = state();
    if (s.given) {
        return *s.given;
    }
    if (s.read) {
        return *s.read;
    }
    static const ServiceSettings builtIn = [] {
        ServiceSettings d = defaults();
        remember(d);
        return d;
    }();
    return builtIn;
}

QCoro::Task<ServiceSettings> ServiceSettings::get() {
    State &s = state();
    // A copy: co_return moves from what it is given.
    if (s.given) {
        ServiceSettings copy = *s.given;
        co_return copy;
    }
    if (!s.loader) {
        s.loader = std::make_unique<LazyShared<ServiceSettings>>([]() -> QCoro::Task<ServiceSettings> {
            ServiceSettings loaded = co_await readFile();
            remember(loaded);
            state().read = loaded;
            co_return loaded;
        });
    }
    ServiceSettings settings = co_await s.loader->get();
    if (state().given) {
        ServiceSettings copy = *state().given;
        co_return copy;
    }
    co_return settings;
}

void ServiceSettings::set(ServiceSettings settings) {
    remember(settings);
    remember(defaults());
    state().given = std::move(settings);
}

void ServiceSettings::reset() {
    State &s = state();
    s.given.reset();
    s.read.reset();
    s.loader.reset();
}

ServiceSettings ServiceSettings::fromJson(const QByteArray &text, ServiceSettings base, QStringList *problems) {
    auto problem = [problems](const QString &what) {
        if (problems) problems->append(what);
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        problem(QStringLiteral("is not a JSON object; the built-in settings stay"));
        return base;
    }
    const QJsonObject o = doc.object();
    auto text_ = [&](const char *key, QString &field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return;
        if (!v.isString()) {
            problem(QStringLiteral("member \"%1\" is not a text; its default stays").arg(QLatin1String(key)));
            return;
        }
        field = v.toString();
    };
    text_("cloud_config_host", base.cloudConfigHost);
    text_("upgrade_host", base.upgradeHost);
    text_("collector_host", base.collectorHost);
    text_("envelope_public_key", base.envelopePublicKey);
    text_("reply_key_secret", base.replyKeySecret);
    text_("analytics_app_token", base.analyticsAppToken);
    text_("extra_ca_certificates", base.extraCaCertificates);
    const QJsonValue limit = o.value(QLatin1String("package_size_limit"));
    if (!limit.isUndefined()) {
        const double d = limit.toDouble(-1);
        if (!limit.isDouble() || d <= 0 || d != double(qint64(d))) {
            problem(QStringLiteral("member \"package_size_limit\" is not a positive whole number; its default stays"));
        } else {
            base.packageSizeLimit = qint64(d);
        }
    }
    return base;
}

QUrl ServiceSettings::serviceUrl(const QString &scheme, const QString &hostSetting, const QString &path) {
    const QString hostPort = hostSetting.trimmed();
    if (hostPort.isEmpty() || hostPort.contains(QLatin1Char('/')) || hostPort.contains(QLatin1Char('@')) ||
        hostPort.contains(QLatin1Char('?')) || hostPort.contains(QLatin1Char('#'))) {
        return QUrl();
    }
    QUrl url(scheme + QStringLiteral("://") + hostPort, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty()) {
        return QUrl();
    }
    url.setPath(path);
    return url;
}

QList<QSslCertificate> ServiceSettings::extraCertificates() const {
    if (extraCaCertificates.isEmpty()) {
        return {};
    }
    // Read once per path: a few kilobytes, kept for the life of the instance.
    static QHash<QString, QList<QSslCertificate>> cache;
    auto found = cache.constFind(extraCaCertificates);
    if (found != cache.constEnd()) {
        return *found;
    }
    QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(StringPathExtension::nativePath(extraCaCertificates), QSsl::Pem);
    if (certificates.isEmpty()) {
        qWarning().noquote() << "ServiceSettings: no CA certificate read from" << extraCaCertificates;
    }
    cache.insert(extraCaCertificates, certificates);
    return certificates;
}

QString ServiceSettings::redact(QString text) {
    static const bool builtInKnown = [] {
        remember(defaults());
        return true;
    }();
    Q_UNUSED(builtInKnown);
    for (const QString &secret : state().secrets) {
        text.replace(secret, QStringLiteral("<redacted>"));
    }
    return text;
}
