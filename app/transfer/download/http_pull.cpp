#include "app/transfer/download/http_pull.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

HttpPull::HttpPull(QUrl url, Options options) : _url(std::move(url)), _options(std::move(options)) {}

HttpPull::~HttpPull() {
    if (_reply) {
        _reply->disconnect();
        _reply->abort();
        _reply->deleteLater();
    }
    if (_inactivity) {
        _inactivity->stop();
        _inactivity->deleteLater();
    }
    if (_client) _client->deleteLater();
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
    _client->setRedirectPolicy(_options.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                         : QNetworkRequest::ManualRedirectPolicy);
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
    QObject::connect(_reply, &QNetworkReply::metaDataChanged, _reply, [weak, activity] {
        if (auto self = weak.lock()) self->_redirectPending = false;
        activity();
    });
    QObject::connect(_reply, &QNetworkReply::redirected, _reply, [weak, activity] {
        if (auto self = weak.lock()) self->_redirectPending = true;
        activity();
    });
    QObject::connect(_reply, &QNetworkReply::readyRead, _reply, activity);
    QObject::connect(_reply, &QNetworkReply::finished, _reply, [weak] {
        if (auto self = weak.lock()) {
            if (self->_inactivity) self->_inactivity->stop();
            self->wake();
        }
    });
    if (_options.inactivityTimeout.count() > 0) {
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
        _inactivity->start();
    }
}

bool HttpPull::headKnown() const {
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return false;
    if (_reply->isFinished()) return true;
    const int code = status.toInt();
    // A redirect that the client is about to follow is not the answer.
    // (The client clears the redirect's headers once it follows it, while
    // its status stays until the next head arrives.)
    const bool followed = _options.followRedirects && code >= 300 && code < 400 && code != 304 &&
                          (_redirectPending || _reply->hasRawHeader("Location"));
    return !followed;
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
