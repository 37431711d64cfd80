#include "app/utility/release_upgrade/package_download.h"

#include "app/utility/service_http.h"
#include "app/utility/service_settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

std::chrono::milliseconds PackageDownload::inactivityTimeout{30000};

namespace {

struct Download {
    PackageDownload::Callbacks callbacks;
    QUrl url;
    QFile file;
    qint64 cap = 0;
    qint64 written = 0;
    bool finished = false;
    bool stalled = false;
    QNetworkReply *reply = nullptr;
    QTimer idle;

    void fail(const QString &name, const QString &message) {
        if (finished) return;
        finished = true;
        if (file.isOpen()) file.close();
        // Not from inside the reply's own signal: abort on the next turn.
        if (reply) QTimer::singleShot(0, reply, &QNetworkReply::abort);
        auto cb = callbacks.error;
        if (cb) cb(name, message);
    }
    void complete() {
        if (finished) return;
        if (!file.flush()) {
            fail(QStringLiteral("error-downloadFile"), file.errorString());
            return;
        }
        finished = true;
        file.close();
        auto cb = callbacks.done;
        if (cb) cb();
    }
};

} // namespace

void PackageDownload::start(QUrl url, QString nativePath, qint64 sizeCap, Callbacks callbacks) {
    auto d = std::make_shared<Download>();
    d->callbacks = std::move(callbacks);
    d->url = url;
    d->cap = sizeCap;
    d->file.setFileName(nativePath);
    // Reported from the event loop, never from inside start().
    auto later = [](std::function<void()> f) { QTimer::singleShot(0, QCoreApplication::instance(), std::move(f)); };
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        later([d] { d->fail(QStringLiteral("error-downloadOpenWrite"), d->file.errorString()); });
        return;
    }
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        later([d] { d->fail(QStringLiteral("error-downloadRequest"), QStringLiteral("not an http or https address")); });
        return;
    }
    QNetworkRequest request = ServiceHttp::request(url, ServiceSettings::current());
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = ServiceHttp::manager().get(request);
    d->reply = reply;
    reply->setReadBufferSize(1024 * 1024);

    d->idle.setSingleShot(true);
    d->idle.setInterval(inactivityTimeout);
    QObject::connect(&d->idle, &QTimer::timeout, reply, [d] {
        d->stalled = true;
        d->fail(QStringLiteral("error-downloadRequest"), QStringLiteral("no data for %1 ms").arg(d->idle.interval()));
    });
    d->idle.start();

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [d, reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            d->fail(QStringLiteral("error-downloadResStatusCode"),
                    QStringLiteral("error uri: ") + d->url.toString());
            return;
        }
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced > d->cap) {
            d->fail(QStringLiteral("error-downloadSizeLimit"),
                    QStringLiteral("the package is larger than %1 bytes").arg(d->cap));
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [d, reply] {
        if (d->finished) return;
        d->idle.start();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) return; // reported by metaDataChanged / finished
        const QByteArray chunk = reply->readAll();
        if (d->written + chunk.size() > d->cap) {
            d->fail(QStringLiteral("error-downloadSizeLimit"),
                    QStringLiteral("the package is larger than %1 bytes").arg(d->cap));
            return;
        }
        if (d->file.write(chunk) != chunk.size()) {
            d->fail(QStringLiteral("error-downloadFile"), d->file.errorString());
            return;
        }
        d->written += chunk.size();
        bool ok = false;
        qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (!ok) total = -1;
        if (d->callbacks.progress) d->callbacks.progress(chunk.size(), total);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [d, reply] {
        d->idle.stop();
        reply->deleteLater();
        d->reply = nullptr;
        if (d->finished) return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
            d->fail(QStringLiteral("error-downloadRequest"), reply->errorString());
            return;
        }
        if (status.toInt() != 200) {
            d->fail(QStringLiteral("error-downloadResStatusCode"), QStringLiteral("error uri: ") + d->url.toString());
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            d->fail(QStringLiteral("error-downloadRequest"), reply->errorString());
            return;
        }
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) {
            if (d->written + rest.size() > d->cap) {
                d->fail(QStringLiteral("error-downloadSizeLimit"),
                        QStringLiteral("the package is larger than %1 bytes").arg(d->cap));
                return;
            }
            if (d->file.write(rest) != rest.size()) {
                d->fail(QStringLiteral("error-downloadFile"), d->file.errorString());
                return;
            }
            d->written += rest.size();
        }
        d->complete();
    });
}
