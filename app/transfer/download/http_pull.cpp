#include "app/transfer/download/http_pull.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

HttpPull::HttpPull(QUrl url, Options options) : _url(std::move(url)), _options(std::move(options)) {}

HttpPull::~HttpPull() {
    dropReply();
    if (_inactivity) {
        _inactivity->stop();
        _inactivity->deleteLater();
    }
    if (_client) _client->deleteLater();
}

void HttpPull::dropReply() {
    if (!_reply) return;
    QNetworkReply *reply = _reply;
    _reply = nullptr;
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
}

void HttpPull::wake() {
    if (_wake) {
        Promise<void> w = std::move(*_wake);
        _wake.reset();
        w.setValue();
    }
}

QCoro::Task<> HttpPull::waitForActivity() {
    if (!_wake) _wake.emplace();
    SharedFuture<void> woken = _wake->future();
    co_await woken;
}

void HttpPull::start() {
    _client = new QNetworkAccessManager;
    // Redirects are followed by hand (see the header), never by the client.
    _client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (_options.inactivityTimeout.count() > 0) {
        std::weak_ptr<HttpPull> weak = weak_from_this();
        _inactivity = new QTimer;
        _inactivity->setSingleShot(true);
        _inactivity->setInterval(_options.inactivityTimeout);
        QObject::connect(_inactivity, &QTimer::timeout, _inactivity, [weak] {
            if (auto self = weak.lock()) {
                if (!self->_reply || self->_reply->isFinished()) return;
                self->_timedOut = true;
                self->_reply->abort();
                self->wake();
            }
        });
    }
    sendRequest();
}

void HttpPull::sendRequest() {
    QNetworkRequest request(_url);
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto &h : _options.headers) request.setRawHeader(h.first, h.second);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (_options.tls) request.setSslConfiguration(*_options.tls);
    _reply = _client->get(request);
    _reply->setReadBufferSize(kReadBufferSize);

    std::weak_ptr<HttpPull> weak = weak_from_this();
    auto activity = [weak] {
        if (auto self = weak.lock()) {
            if (self->_inactivity) self->_inactivity->start();
            self->wake();
        }
    };
    QObject::connect(_reply, &QNetworkReply::metaDataChanged, _reply, activity);
    QObject::connect(_reply, &QNetworkReply::readyRead, _reply, activity);
    QObject::connect(_reply, &QNetworkReply::finished, _reply, [weak] {
        if (auto self = weak.lock()) {
            if (self->_inactivity) self->_inactivity->stop();
            self->wake();
        }
    });
    if (_inactivity) _inactivity->start();
}

std::optional<QUrl> HttpPull::redirectToFollow() const {
    if (!_options.followRedirects || _redirects >= kMaxRedirects) return std::nullopt;
    const int code = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code != 301 && code != 302 && code != 303 && code != 305 && code != 307 && code != 308) return std::nullopt;
    const QByteArray location = _reply->rawHeader("Location").trimmed();
    if (location.isEmpty()) return std::nullopt;
    const QUrl target = _url.resolved(QUrl::fromEncoded(location));
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty()) return std::nullopt;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    // Never less safe: an https answer does not send us on to plain http.
    if (_url.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) return std::nullopt;
    return target;
}

bool HttpPull::headKnown() const {
    // The client sets the status after the head's headers, in one step.
    return _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

void HttpPull::readHead() {
    _headRead = true;
    _status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    _reason = _reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    const qint64 value = length.isValid() ? length.toLongLong(&ok) : -1;
    _contentLength = ok && value >= 0 ? value : -1;
}

void HttpPull::throwEnd(bool beforeHead) const {
    if (_timedOut) {
        throw HttpPullStreamError(QStringLiteral("nothing was received for %1 ms")
                                      .arg(_options.inactivityTimeout.count())
                                      .toStdString());
    }
    if (_aborted) throw HttpPullAborted();
    const QString text = _reply ? _reply->errorString() : QStringLiteral("the request has gone");
    if (beforeHead) throw HttpPullRequestError(text.toStdString());
    throw HttpPullStreamError(text.toStdString());
}

QCoro::Task<> HttpPull::head() {
    return headImpl(shared_from_this());
}

QCoro::Task<std::optional<QByteArray>> HttpPull::next() {
    return nextImpl(shared_from_this());
}

QCoro::Task<> HttpPull::headImpl(std::shared_ptr<HttpPull> self) {
    if (!self->_client && !self->_aborted) self->start();
    for (;;) {
        if (self->_aborted || self->_timedOut || !self->_reply) self->throwEnd(true);
        if (self->headKnown()) {
            if (std::optional<QUrl> target = self->redirectToFollow()) {
                // Whatever else this reply may still get is not ours.
                self->dropReply();
                self->_url = *target;
                ++self->_redirects;
                self->sendRequest();
                continue;
            }
            self->readHead();
            co_return;
        }
        if (self->_reply->isFinished()) self->throwEnd(true);
        co_await self->waitForActivity();
    }
}

QCoro::Task<std::optional<QByteArray>> HttpPull::nextImpl(std::shared_ptr<HttpPull> self) {
    for (;;) {
        if (self->_aborted || self->_timedOut || !self->_reply) self->throwEnd(false);
        const qint64 available = self->_reply->bytesAvailable();
        if (available > 0) {
            QByteArray chunk = self->_reply->read(std::min(available, kReadBufferSize));
            co_return std::optional<QByteArray>(std::move(chunk));
        }
        if (self->_reply->isFinished()) {
            if (self->_reply->error() != QNetworkReply::NoError) self->throwEnd(false);
            co_return std::optional<QByteArray>();
        }
        co_await self->waitForActivity();
    }
}

void HttpPull::abort() {
    if (_aborted) return;
    _aborted = true;
    if (_inactivity) _inactivity->stop();
    if (_reply && !_reply->isFinished()) _reply->abort();
    wake();
}
