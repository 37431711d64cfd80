#include "app/utility/host_messenger.h"

#include "app/utility/method_channel.h"

namespace {
QPointer<HostMessenger> g_current;
} // namespace

HostMessenger::HostMessenger(HostTransport &transport, QObject *parent)
    : QObject(parent), _transport(transport) {
    _transport.setReceiver(this);
    g_current = this;
}

HostMessenger::~HostMessenger() {
    if (_transport.receiver() == this) {
        _transport.setReceiver(nullptr);
    }
    // Open calls fail (through the promises' destruction) rather than hang.
    for (auto &entry : _pending) {
        entry.second.setError(HostConnectionClosed());
    }
    _pending.clear();
}

HostMessenger *HostMessenger::current() {
    return g_current.data();
}

SharedFuture<HostReply> HostMessenger::send(const QString &channel, const QString &method,
                                            const QCborValue &argument) {
    Promise<HostReply> promise;
    SharedFuture<HostReply> future = promise.future();
    if (_closed) {
        promise.setError(HostConnectionClosed());
        return future;
    }
    const quint64 id = _nextCallId++;
    // Pending before sending: a transport may answer from inside sendCall.
    _pending.emplace(id, std::move(promise));
    _transport.sendCall(id, channel, method, argument);
    return future;
}

void HostMessenger::setCallHandler(const QString &channel, CallHandler handler) {
    if (handler) {
        _handlers.insert(channel, std::move(handler));
    } else {
        _handlers.remove(channel);
    }
}

void HostMessenger::replyReceived(quint64 callId, const HostReply &reply) {
    auto it = _pending.find(callId);
    if (it == _pending.end()) {
        qWarning().noquote() << "HostMessenger: reply for unknown call" << callId << "dropped";
        return;
    }
    Promise<HostReply> promise = std::move(it->second);
    _pending.erase(it);
    promise.setValue(reply);
}

void HostMessenger::callReceived(quint64 callId, const QString &channel, const QString &method,
                                 const QCborValue &argument) {
    CallHandler handler = _handlers.value(channel);
    if (!handler) {
        _transport.sendReply(callId, HostReply::notImplemented());
        return;
    }
    answer(QPointer<HostMessenger>(this), callId, std::move(handler), method, argument);
}

void HostMessenger::transportClosed() {
    _closed = true;
    auto pending = std::move(_pending);
    _pending.clear();
    for (auto &entry : pending) {
        entry.second.setError(HostConnectionClosed());
    }
}

QCoro::Task<> HostMessenger::answer(QPointer<HostMessenger> self, quint64 callId, CallHandler handler,
                                    QString method, QCborValue argument) {
    HostReply reply;
    try {
        QCborValue value = co_await handler(std::move(method), std::move(argument));
        reply = HostReply::success(std::move(value));
    } catch (const HostCallError &e) {
        reply = HostReply::error(e.code(), e.message(), e.details());
    } catch (const std::exception &e) {
        reply = HostReply::error(QStringLiteral("error"), QString::fromUtf8(e.what()));
    } catch (...) {
        reply = HostReply::error(QStringLiteral("error"), QStringLiteral("unknown error"));
    }
    if (self && !self->_closed) {
        self->_transport.sendReply(callId, reply);
    }
}
