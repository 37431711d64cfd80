#include "app/transfer/webserver/web_file_server.h"

#include "app/common/async.h"
#include "app/transfer/api/transfer_error.h"
#include "app/utility/zip/byte_stream.h"

#include <QDebug>

#include <atomic>

namespace {

QString describe(std::exception_ptr error) {
    return async_detail::describeException(error);
}

void print(const QString &line) {
    qInfo().noquote() << line;
}

/// The request URI with the scheme http, the host 127.0.0.1 and the port,
/// keeping its path, query and fragment (for the console only).
QString consoleUri(const QString &uri, int port) {
    QString rest = uri;
    if (!rest.startsWith(QLatin1Char('/'))) {
        const qsizetype scheme = rest.indexOf(QLatin1String("://"));
        if (scheme > 0) {
            const qsizetype slash = rest.indexOf(QLatin1Char('/'), scheme + 3);
            rest = slash < 0 ? QStringLiteral("/") : rest.mid(slash);
        }
    }
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(rest);
}

/// A one-shot cancellation signal: none until completed, then its value.
using Signal = std::shared_ptr<std::optional<bool>>;

} // namespace

// --- set-up ----------------------------------------------------------------

WebFileServer::Owner WebFileServer::newOwner() {
    static std::atomic<Owner> next{1};
    return next++;
}

WebFileServer &WebFileServer::shared() {
    // Lives as long as the instance (requests still running hold it too).
    static std::shared_ptr<WebFileServer> *server =
        new std::shared_ptr<WebFileServer>(create(XWebServer::defaultServer()));
    return **server;
}

std::shared_ptr<WebFileServer> WebFileServer::create(XWebServer &web) {
    return std::shared_ptr<WebFileServer>(new WebFileServer(web));
}

WebFileServer::WebFileServer(XWebServer &web) : _web(web) {}

WebFileServer::~WebFileServer() = default;

void WebFileServer::claim(Owner owner) {
    if (owner == kNoOwner || owner == _user) return;
    if (_user != kNoOwner && !_records.isEmpty()) {
        // A newer link: the records offered to the earlier one are not
        // served to it.
        print(QStringLiteral("WebFileServer: a new link, records of the earlier one are dropped"));
        detach(writeCancelledRows(unregisterAll()), QStringLiteral("WebFileServer cancelled rows"));
    }
    _user = owner;
}

QList<WebFileServer::Unserved> WebFileServer::unregisterAll() {
    QList<Unserved> unserved;
    for (const QString &id : std::as_const(_order)) {
        std::shared_ptr<TransferRecord> record = _records.value(id);
        if (!record || record->isEnded()) continue;
        record->setState(TransferState::cancelled);
        unserved.append({record, _sessions.value(id), _rowWriters.value(id)});
    }
    _records.clear();
    _sessions.clear();
    _order.clear();
    _rowWriters.clear();
    // The maps are empty before anyone hears of it: a listener that calls
    // back finds nothing of the old link.
    for (const Unserved &u : std::as_const(unserved)) {
        if (auto callback = std::dynamic_pointer_cast<TransferRecordCallback>(u.record); callback && u.session) {
            callback->transferCanceled(u.session);
        }
        u.record->cancel();
    }
    if (!unserved.isEmpty()) {
        print(QStringLiteral("WebFileServer: %1 records not served are cancelled").arg(unserved.size()));
    }
    return unserved;
}

QCoro::Task<> WebFileServer::writeCancelledRows(QList<Unserved> records) {
    for (const Unserved &u : records) {
        if (!u.rows) continue;
        try {
            co_await u.rows->transferWillCancelled(u.record);
        } catch (...) {
            print(QStringLiteral("WebFileServer: the history row of %1 was not written: %2")
                      .arg(u.record->id(), describe(std::current_exception())));
        }
    }
}

QCoro::Task<> WebFileServer::start(Owner owner) {
    auto self = shared_from_this();
    print(QStringLiteral("WebFileServer start: should start"));
    claim(owner);
    if (_server) co_return;
    if (_starting) {
        const SharedFuture<void> pending = *_starting;
        co_await pending;
        co_return;
    }
    Promise<void> bound;
    _starting = bound.future();
    const quint64 generation = _generation;
    std::shared_ptr<HttpServer> server;
    try {
        server = co_await _web.addPort(0, QHostAddress(QHostAddress::AnyIPv4));
    } catch (...) {
        _starting.reset();
        bound.setException(std::current_exception());
        throw;
    }
    _starting.reset();
    if (generation != _generation) {
        // Closed while binding: nothing stays bound.
        _web.removePort(server);
        bound.setValue();
        co_return;
    }
    _server = server;
    print(QStringLiteral("WebFileServer start: bind success port = %1").arg(server->port()));
    std::weak_ptr<WebFileServer> weak = self;
    _web.define(QStringLiteral("/download"), [weak]() -> std::shared_ptr<XWebServlet> {
        return std::make_shared<WebFileDownloadServlet>(weak);
    });
    bound.setValue();
}

QCoro::Task<> WebFileServer::close(Owner owner) {
    auto self = shared_from_this();
    print(QStringLiteral("WebFileServer close: should close"));
    if (owner != kNoOwner && _user != kNoOwner && owner != _user) {
        print(QStringLiteral("WebFileServer close: kept, a newer link uses it"));
        co_return;
    }
    _user = kNoOwner;
    ++_generation;
    // Unbound or not, nothing registered is served after a close.
    QList<Unserved> unserved = unregisterAll();
    if (_server) {
        std::shared_ptr<HttpServer> server = std::move(_server);
        _server.reset();
        _web.removePort(server);
        print(QStringLiteral("WebFileServer close: closed"));
    }
    co_await writeCancelledRows(std::move(unserved));
}

int WebFileServer::port() const {
    return _server && _server->isListening() ? int(_server->port()) : 0;
}

void WebFileServer::setupIntercepter(std::shared_ptr<SendTransferIntercept> intercepter, Owner owner) {
    if (!intercepter) {
        if (owner == kNoOwner || owner == _intercepterOwner) {
            _intercepter.reset();
            _intercepterOwner = kNoOwner;
        }
        return;
    }
    claim(owner);
    _intercepter = std::move(intercepter);
    _intercepterOwner = owner;
}

void WebFileServer::setupDataReaderGenerator(std::optional<TransferDataReaderGenerator> generator, Owner owner) {
    if (!generator || !*generator) {
        if (owner == kNoOwner || owner == _generatorOwner) {
            _generator.reset();
            _generatorOwner = kNoOwner;
        }
        return;
    }
    claim(owner);
    _generator = std::move(generator);
    _generatorOwner = owner;
}

void WebFileServer::setAllowedPeer(const QHostAddress &peer, Owner owner) {
    claim(owner);
    _allowedPeer = peer;
    _peerOwner = owner;
}

void WebFileServer::clearAllowedPeer(Owner owner) {
    if (owner != kNoOwner && owner != _peerOwner) return;
    _allowedPeer.reset();
    _peerOwner = kNoOwner;
}

bool WebFileServer::peerAllowed(const QHostAddress &peer) const {
    return _allowedPeer && !_allowedPeer->isNull() &&
           _allowedPeer->isEqual(peer, QHostAddress::ConvertV4MappedToIPv4);
}

// --- registry ----------------------------------------------------------------

std::optional<std::pair<std::shared_ptr<TransferRecordCallback>, std::shared_ptr<TransferSession>>>
WebFileServer::lookup(const QString &recordId) const {
    auto record = std::dynamic_pointer_cast<TransferRecordCallback>(_records.value(recordId));
    auto session = _sessions.value(recordId);
    if (!record || !session) return std::nullopt;
    return std::make_pair(std::move(record), std::move(session));
}

QCoro::Task<> WebFileServer::registTransferSession(std::shared_ptr<TransferSession> session, QString peerName) {
    auto self = shared_from_this();
    if (!session) co_return;
    const TransferRecordList records = session->records(); // the list as it is now
    for (const std::shared_ptr<TransferRecord> &record : records) {
        if (!record) continue;
        std::shared_ptr<SendTransferIntercept> intercepter = _intercepter;
        if (intercepter) {
            co_await intercepter->transferSaveDb(record, session->sessionId(), peerName);
        }
        if (!_records.contains(record->id())) _order.append(record->id());
        _sessions.insert(record->id(), session);
        _records.insert(record->id(), record);
        if (intercepter) {
            _rowWriters.insert(record->id(), intercepter);
        } else {
            _rowWriters.remove(record->id());
        }
    }
}

QCoro::Task<> WebFileServer::notifyExisted(QString recordId) {
    auto self = shared_from_this();
    const auto found = lookup(recordId);
    if (!found) co_return;
    const auto [record, session] = *found;
    record->setState(TransferState::finished);
    if (auto intercepter = _intercepter) co_await intercepter->transferExist(recordId);
    record->notifyExisted(session);
}

QCoro::Task<bool> WebFileServer::cancel(QString recordId) {
    auto self = shared_from_this();
    const auto found = lookup(recordId);
    if (!found) co_return false;
    const auto [record, session] = *found;
    if (record->markCancelled() == CancelOutcome::alreadyEnded) {
        // It had finished, failed or been cancelled before: it stays so.
        co_return true;
    }
    if (auto intercepter = _intercepter) co_await intercepter->transferWillCancelled(record);
    record->transferCanceled(session);
    record->cancel();
    co_return true;
}

QStringList WebFileServer::cancelSession(const QString &sessionId) {
    QStringList ids;
    try {
        std::shared_ptr<TransferSession> session;
        for (const QString &id : _order) {
            const auto s = _sessions.value(id);
            if (s && s->sessionId() == sessionId) {
                session = s;
                break;
            }
        }
        if (!session) return {};
        const TransferRecordList records = session->records();
        for (const std::shared_ptr<TransferRecord> &record : records) {
            if (!record) continue;
            ids << record->id();
            if (record->isEnded()) continue;
            record->setState(TransferState::cancelled);
            if (auto callback = std::dynamic_pointer_cast<TransferRecordCallback>(record)) {
                callback->transferCanceled(session);
            }
            record->cancel();
        }
    } catch (...) {
        return {};
    }
    return ids;
}

// --- serving -------------------------------------------------------------------

QCoro::Task<> WebFileDownloadServlet::service(std::shared_ptr<XWebServletRequest> request,
                                              std::shared_ptr<HttpResponse> response) {
    std::shared_ptr<WebFileServer> server = _server.lock();
    if (!server) {
        response->setStatus(404);
        co_return;
    }
    co_await server->doDownloadRequest(std::move(request), std::move(response));
}

QCoro::Task<> WebFileServer::doDownloadRequest(std::shared_ptr<XWebServletRequest> request,
                                               std::shared_ptr<HttpResponse> response) {
    auto self = shared_from_this();
    print(QStringLiteral("listen: HTTP ") + request->method() + QLatin1Char(' ') +
          consoleUri(request->uri(), port()));
    const std::optional<QString> recordId = request->queryParameter(QStringLiteral("recordid"));
    print(QStringLiteral("listen: recordid = ") + recordId.value_or(QStringLiteral("null")));
    if (!peerAllowed(request->request()->peerAddress)) {
        // Only the linked phone is served, whatever another host guesses.
        print(QStringLiteral("listen: not the linked phone: ") + request->request()->peerAddress.toString());
        response->setStatus(404);
        co_return;
    }
    std::shared_ptr<TransferRecord> record = recordId ? _records.value(*recordId) : nullptr;
    if (!record) {
        print(QStringLiteral("listen record is null"));
        response->setStatus(404);
        co_return;
    }
    if (record->state() == TransferState::cancelled) {
        print(QStringLiteral("listen record is cancelled"));
        response->setStatus(404);
        co_return;
    }
    const std::optional<QString> splitName = request->queryParameter(QStringLiteral("split_name"));
    if (!splitName || record->type() != MediaType::app) {
        co_await send(response, record);
    } else {
        co_await sendApk(response, record, *splitName);
    }
}

QCoro::Task<std::shared_ptr<TransferDataReader>> WebFileServer::_getDataReader(std::shared_ptr<TransferRecord> record,
                                                                               std::optional<QString> name) {
    auto self = shared_from_this();
    if (!_generator) co_return std::shared_ptr<TransferDataReader>();
    const TransferDataReaderGenerator generator = *_generator;
    co_return co_await generator(std::move(record), std::move(name));
}

QCoro::Task<bool> WebFileServer::send(std::shared_ptr<HttpResponse> response, std::shared_ptr<TransferRecord> record) {
    return _sendFromReader(std::move(response), std::move(record), std::nullopt);
}

QCoro::Task<bool> WebFileServer::sendApk(std::shared_ptr<HttpResponse> response, std::shared_ptr<TransferRecord> record,
                                         QString splitName) {
    return _sendFromReader(std::move(response), std::move(record), QStringLiteral("/") + splitName + QStringLiteral(".apk"));
}

QCoro::Task<bool> WebFileServer::_sendFromReader(std::shared_ptr<HttpResponse> response,
                                                 std::shared_ptr<TransferRecord> record, std::optional<QString> name) {
    auto self = shared_from_this();
    const QString id = record->id();
    const bool apkPart = name.has_value();
    std::shared_ptr<TransferDataReader> reader = co_await _getDataReader(record, std::move(name));
    if (!reader) {
        // No data source for a part of a split app is the cache's failure.
        if (apkPart) TransferErrorStatistics::event(TransferError::uploadWriteCache());
        response->setStatus(404);
        detach(sendingFailed(id), QStringLiteral("WebFileServer sendingFailed"));
        co_return false;
    }
    std::shared_ptr<ByteStream> stream = co_await reader->openRead(record);
    if (!stream) {
        response->setStatus(404);
        detach(sendingFailed(id), QStringLiteral("WebFileServer sendingFailed"));
        co_return false;
    }
    std::exception_ptr failure;
    qint64 length = 0;
    try {
        length = co_await reader->dataLength();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await stream->cancel();
        std::rethrow_exception(failure);
    }
    co_return co_await sendStream(response, record, TransferData{length, stream});
}

QByteArray WebFileServer::contentDisposition(const QString &name) {
    static const QByteArray keep = "!#$&+-.^_`|~";
    QByteArray out = "attachment; filename*=UTF-8''";
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : name.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                           keep.contains(c);
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

QCoro::Task<bool> WebFileServer::sendStream(std::shared_ptr<HttpResponse> response,
                                            std::shared_ptr<TransferRecord> record, TransferData data) {
    auto self = shared_from_this();
    const QString id = record->id();

    // The signal is in the record's cancel actions before anything is
    // awaited, so a cancel at any point of the response reaches it.
    Signal signal = std::make_shared<std::optional<bool>>();
    record->addCancelAction([signal] {
        if (!*signal) *signal = true;
    });
    ++_active[id];

    bool notSent = false; // cancelled before the head went out: 404
    qint64 sent = 0;
    std::exception_ptr failure;
    try {
        if (record->state() == TransferState::cancelled) {
            notSent = true;
        } else {
            response->setHeader("Content-Disposition", contentDisposition(record->name()));
            response->setContentLength(data.length);
            record->setState(TransferState::transfering);
            if (auto intercepter = _intercepter) co_await intercepter->transferWillStart(record);
            if (*signal) {
                notSent = true;
            } else {
                sendingStarted(id);
                for (;;) {
                    std::optional<QByteArray> chunk;
                    std::exception_ptr streamFailure;
                    try {
                        chunk = co_await data.stream->next();
                    } catch (...) {
                        streamFailure = std::current_exception();
                    }
                    if (streamFailure) {
                        TransferErrorStatistics::event(TransferError::uploadStream(describe(streamFailure)));
                        break;
                    }
                    if (!chunk) break;
                    if (*signal) {
                        print(QStringLiteral("取消发送"));
                        break;
                    }
                    sent += chunk->size();
                    co_await response->write(std::move(*chunk));
                    sendingProgressChanged(id, sent, record->length());
                }
                co_await response->flush();
                co_await response->close();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if ((notSent || failure) && !response->isStarted() && !response->isClosed()) {
        // Nothing has gone out: a clear answer instead of a head whose body
        // never comes.
        response->setStatus(notSent ? 404 : 500);
        response->clearHeaders();
        response->setContentLength(std::nullopt);
    }
    co_await data.stream->cancel();

    if (!*signal) *signal = false;
    const bool cancelled = **signal;
    if (notSent || cancelled) {
        // The cancel has reported; the record stays cancelled.
    } else if (failure) {
        const QString text = describe(failure);
        TransferErrorStatistics::event(TransferError::uploadResponse(text));
        record->setError(QStringLiteral("0"), text);
        detach(sendingFailed(id), QStringLiteral("WebFileServer sendingFailed"));
    } else if (sent == data.length) {
        detach(sendingCompleted(id), QStringLiteral("WebFileServer sendingCompleted"));
    } else {
        record->setError(QStringLiteral("0"), QStringLiteral("transfer interrupt"));
        detach(sendingFailed(id), QStringLiteral("WebFileServer sendingFailed"));
    }

    if (--_active[id] <= 0) {
        _active.remove(id);
        record->clearCancelActions();
        record->destroyCache();
    }
    co_return true;
}

// --- reporting -------------------------------------------------------------------

void WebFileServer::sendingStarted(const QString &recordId) {
    const auto found = lookup(recordId);
    if (!found) return;
    found->first->transferStarted(found->second);
}

void WebFileServer::sendingProgressChanged(const QString &recordId, qint64 sent, qint64 total) {
    const auto found = lookup(recordId);
    if (!found) return;
    found->first->transferProgressChanged(sent, total);
}

QCoro::Task<> WebFileServer::sendingCompleted(QString recordId) {
    auto self = shared_from_this();
    const auto found = lookup(recordId);
    if (!found) co_return;
    const auto [record, session] = *found;
    if (record->state() == TransferState::cancelled) co_return;
    record->setState(TransferState::finished);
    if (auto intercepter = _intercepter) co_await intercepter->transferDidFinish(record);
    record->transferCompleted(session);
}

QCoro::Task<> WebFileServer::sendingFailed(QString recordId) {
    auto self = shared_from_this();
    const auto found = lookup(recordId);
    if (!found) co_return;
    const auto [record, session] = *found;
    if (record->state() == TransferState::cancelled) co_return;
    record->setState(TransferState::failure);
    if (auto intercepter = _intercepter) co_await intercepter->transferDidFailure(record);
    record->transferFailed(session);
}
