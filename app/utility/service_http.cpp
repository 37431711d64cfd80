#include "app/utility/service_http.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>

#include <memory>

QNetworkAccessManager &ServiceHttp::manager() {
    static QPointer<QNetworkAccessManager> instance;
    if (!instance) {
        instance = new QNetworkAccessManager(QCoreApplication::instance());
        // Gone before the application object starts to go away.
        qAddPostRoutine([] { delete instance.data(); });
    }
    return *instance;
}

QNetworkRequest ServiceHttp::request(const QUrl &url, const ServiceSettings &settings) {
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> extra = settings.extraCertificates();
    if (!extra.isEmpty()) {
        tls.addCaCertificates(extra);
    }
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QCoro::Task<ServiceReply> ServiceHttp::post(QNetworkRequest request, QByteArray body, Options options) {
    ServiceReply result;
    if (!request.url().isValid()) {
        result.error = QStringLiteral("invalid service address");
        co_return result;
    }
    if (options.inactivityTimeout.count() > 0) {
        request.setTransferTimeout(int(options.inactivityTimeout.count()));
    }
    // A custom request carries only the headers given: no default content type.
    QPointer<QNetworkReply> reply = manager().sendCustomRequest(request, QByteArrayLiteral("POST"), body);
    auto tooLarge = std::make_shared<bool>(false);
    const qint64 limit = options.maxReplyBytes;
    QNetworkReply *raw = reply.data();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge, limit](qint64 received, qint64) {
        if (received > limit && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, tooLarge, limit] {
        bool ok = false;
        const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced > limit && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    co_await qCoro(raw).waitForFinished();
    if (!reply) {
        result.error = QStringLiteral("request dropped");
        co_return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.tooLarge = *tooLarge;
    if (status.isValid() && !result.tooLarge) {
        result.hasStatus = true;
        result.status = status.toInt();
        result.body = reply->readAll();
    }
    if (result.tooLarge) {
        result.error = QStringLiteral("reply larger than %1 bytes").arg(limit);
    } else if (reply->error() != QNetworkReply::NoError && !result.hasStatus) {
        result.error = reply->errorString();
    }
    reply->deleteLater();
    co_return result;
}
