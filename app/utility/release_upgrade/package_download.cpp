#include "app/utility/release_upgrade/package_download.h"

#include "app/common/async.h"
#include "app/transfer/backup/file_transfer_data_writer.h"
#include "app/transfer/download/download_task.h"
#include "app/utility/service_http.h"
#include "app/utility/service_settings.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

std::chrono::milliseconds PackageDownload::inactivityTimeout{30000};

namespace {

/// Hands chunks on to the file while they fit under the cap; the first one
/// that does not is dropped, and so is everything after it.
class CappedSink : public ByteSink {
public:
    CappedSink(std::shared_ptr<ByteSink> inner, qint64 cap) : _inner(std::move(inner)), _cap(cap) {}

    void add(QByteArray chunk) override {
        if (_exceeded) return;
        if (_taken + chunk.size() > _cap) {
            _exceeded = true;
            return;
        }
        _taken += chunk.size();
        _inner->add(std::move(chunk));
    }
    void addError(std::exception_ptr error) override { _inner->addError(std::move(error)); }
    QCoro::Task<> flush() override { return _inner->flush(); }
    QCoro::Task<> close() override { return _inner->close(); }
    QCoro::Task<> done() override { return _inner->done(); }

    bool exceeded() const { return _exceeded; }

private:
    std::shared_ptr<ByteSink> _inner;
    qint64 _cap;
    qint64 _taken = 0;
    bool _exceeded = false;
};

struct Download {
    PackageDownload::Callbacks callbacks;
    qint64 cap = 0;
    std::shared_ptr<CappedSink> sink;
    bool finished = false;
    bool stopping = false; // over the cap: reported once the task has ended

    void fail(const QString &name, const QString &message) {
        if (finished) return;
        finished = true;
        if (callbacks.error) callbacks.error(name, message);
    }
    void complete() {
        // Past the cap the file is short of the body: never a success.
        if (finished || stopping) return;
        finished = true;
        if (callbacks.done) callbacks.done();
    }
};

QString overCap(qint64 cap) {
    return QStringLiteral("the package is larger than %1 bytes").arg(cap);
}

// The package file, opened from its start, behind the cap.
QCoro::Task<std::shared_ptr<ByteSink>> openSink(std::shared_ptr<Download> d, QString path) {
    FileTransferDataWriter writer(path);
    std::shared_ptr<ByteSink> sink = std::make_shared<CappedSink>(writer.openWrite(), d->cap);
    // Kept by copy: the task's sink and ours are the same one.
    d->sink = std::static_pointer_cast<CappedSink>(sink);
    co_return sink;
}

// The task is ended (the file flushed and closed) before the caller hears.
QCoro::Task<> stopOverCap(DownloadTask task, std::shared_ptr<Download> d) {
    co_await task.cancel();
    d->fail(PackageDownload::sizeLimitError, overCap(d->cap));
}

} // namespace

void PackageDownload::start(QUrl url, QString path, qint64 sizeCap, Callbacks callbacks) {
    auto d = std::make_shared<Download>();
    d->callbacks = std::move(callbacks);
    d->cap = sizeCap;

    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Reported from the event loop, never from inside start().
        QTimer::singleShot(0, QCoreApplication::instance(), [d] {
            d->fail(QStringLiteral("error-downloadRequest"), QStringLiteral("not an http or https address"));
        });
        return;
    }

    DownloadTask::Options options;
    options.followRedirects = false;
    options.inactivityTimeout = inactivityTimeout;
    // The same certificate authorities as every service request.
    options.tls = ServiceHttp::request(url, ServiceSettings::current()).sslConfiguration();
    DownloadTask task(url, options);

    DownloadTask::Callbacks cb;
    cb.started = [] {};
    cb.createSink = [d, path] { return openSink(d, path); };
    cb.progress = [d, task](qint64 length, qint64 total) {
        if (d->finished || d->stopping) return;
        if ((d->sink && d->sink->exceeded()) || total > d->cap) {
            d->stopping = true;
            detach(stopOverCap(task, d), QStringLiteral("PackageDownload"));
            return;
        }
        if (d->callbacks.progress) d->callbacks.progress(length, total);
    };
    cb.completed = [d] { d->complete(); };
    cb.failed = [d](const QString &name, const std::optional<QString> &, const QString &message) { d->fail(name, message); };
    detach(task.start(std::move(cb)), QStringLiteral("PackageDownload"));
}
