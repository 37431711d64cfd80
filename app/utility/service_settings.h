// Where the product's own services are and the values it shares with them:
// the cloud-configuration, upgrade-information and analytics hosts, the
// envelope's RSA public key, the cloud-configuration reply-key secret, the
// analytics application token, extra trusted CA certificates and the largest
// update package accepted when the service names no size.
//
// Every value has a built-in default. A person points the product at other
// services with the file "services.json" in the data folder, a JSON object
// whose members (all optional) replace the defaults:
//
//   { "cloud_config_host": "config.example.net:8443",
//     "upgrade_host": "upgrade.example.net",
//     "collector_host": "collector.example.net",
//     "envelope_public_key": "<base64 DER SubjectPublicKeyInfo>",
//     "reply_key_secret": "<25 lower-case hexadecimal digits>",
//     "analytics_app_token": "<8 characters>",
//     "extra_ca_certificates": "<path of a PEM file>",
//     "package_size_limit": 536870912 }
//
// Hosts are "host" or "host:port". Extra CA certificates are trusted in
// addition to the system's; certificate checks are never switched off.
//
// The reply-key secret and the application token are secrets: never print
// them. Every diagnostic line that carries outside text goes through
// `redact`, which hides every secret value this process has been configured
// with.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

struct ServiceSettings {
    QString cloudConfigHost;
    QString upgradeHost;
    QString collectorHost;
    QString envelopePublicKey;
    QString replyKeySecret;
    QString analyticsAppToken;
    QString extraCaCertificates;
    qint64 packageSizeLimit = 0;

    static const QString fileName; // "services.json"

    static ServiceSettings defaults();

    /// The settings in force: the ones given to `set`, else the file's once
    /// `get` has read it, else the defaults.
    static const ServiceSettings &current();
    /// Reads "services.json" from the data folder the first time it is
    /// asked (a missing file or data folder keeps the defaults; a member of
    /// the wrong kind keeps its default and is named on the console, never
    /// its value). Later calls answer the same settings. Never fails.
    static QCoro::Task<ServiceSettings> get();
    /// Replaces the settings in force (a test, or an installer that knows
    /// better). Every secret of the given settings joins the redaction list.
    static void set(ServiceSettings settings);
    /// Back to the defaults, the file unread (for tests).
    static void reset();

    /// The members of a "services.json" text over the given base. Problems
    /// (not JSON, a member of the wrong kind) are appended to `problems`
    /// without any value.
    static ServiceSettings fromJson(const QByteArray &text, ServiceSettings base, QStringList *problems = nullptr);

    /// "scheme://host[:port]" + path for a host setting; an invalid address
    /// (empty when the setting is not a plain host with an optional port).
    static QUrl serviceUrl(const QString &scheme, const QString &hostSetting, const QString &path = QString());

    /// The CA certificates of `extraCaCertificates` (none when it is empty
    /// or unreadable; an unreadable file is named on the console).
    QList<QSslCertificate> extraCertificates() const;

    /// The text with every configured secret value replaced by "<redacted>".
    static QString redact(QString text);
};
