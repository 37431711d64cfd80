#include "host/runner/runner_transport.h"

#include "host/ipc/host_link.h"
#include "host/ipc/host_message.h"
#include "host/shim/window_shim.h"

#include <QCborArray>
#include <QDebug>

RunnerTransport::RunnerTransport(HostLink *link, WindowShim &shim, QObject *parent)
    : QObject(parent), _link(link), _shim(shim) {
    if (link) {
        connect(link, &HostLink::messageReceived, this, &RunnerTransport::onHostMessage);
        connect(link, &HostLink::closed, this, &RunnerTransport::onHostClosed);
        if (!link->isOpen()) _closed = true;
    } else {
        _closed = true;
    }
    _shim.setAppCall([this](const QString &channel, const QString &method, QCborValue argument) {
        callApplication(channel, method, argument);
    });
}

RunnerTransport::~RunnerTransport() {
    _shim.setAppCall({});
}

bool RunnerTransport::hostConnected() const {
    return !_closed && _link && _link->isOpen();
}

void RunnerTransport::sendCall(quint64 callId, const QString &channel, const QString &method,
                               const QCborValue &argument) {
    if (_shim.handles(channel, method)) {
        QPointer<RunnerTransport> self(this);
        _shim.handle(channel, method, argument, [self, callId](HostReply reply) {
            if (self && self->receiver()) self->receiver()->replyReceived(callId, reply);
        });
        return;
    }
    if (!hostConnected()) {
        // Answered later, as any reply, never from inside the call.
        QPointer<RunnerTransport> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, callId] {
                if (self && self->receiver()) {
                    self->receiver()->replyReceived(
                        callId, HostReply::error(QStringLiteral("host-unavailable"),
                                                 QStringLiteral("the host process is not reachable")));
                }
            },
            Qt::QueuedConnection);
        return;
    }
    _awaitingHost.insert(callId);
    _link->send(host_ipc::makeCall(callId, channel, method, argument));
}

void RunnerTransport::sendReply(quint64 callId, const HostReply &reply) {
    const auto it = _incoming.find(callId);
    if (it == _incoming.end()) return;
    Incoming origin = std::move(it->second);
    _incoming.erase(it);
    if (origin.fromHost) {
        if (hostConnected()) _link->send(host_ipc::makeReply(origin.remoteId, reply));
    } else if (origin.done) {
        origin.done(reply);
    }
}

void RunnerTransport::callApplication(const QString &channel, const QString &method, const QCborValue &argument,
                                      std::function<void(HostReply)> done) {
    Incoming origin;
    origin.done = std::move(done);
    deliverCall(channel, method, argument, std::move(origin));
}

void RunnerTransport::deliverCall(const QString &channel, const QString &method, const QCborValue &argument,
                                  Incoming origin) {
    if (!receiver()) {
        // The instance has not connected yet: nothing here answers.
        if (origin.fromHost && hostConnected()) {
            _link->send(host_ipc::makeReply(origin.remoteId, HostReply::notImplemented()));
        } else if (origin.done) {
            origin.done(HostReply::notImplemented());
        }
        return;
    }
    const quint64 id = _nextIncoming++;
    _incoming.emplace(id, std::move(origin));
    receiver()->callReceived(id, channel, method, argument);
}

void RunnerTransport::onHostMessage(const QCborMap &message) {
    if (const auto reply = host_ipc::readReply(message)) {
        if (_awaitingHost.erase(reply->first) == 0) return; // not ours (or answered twice)
        if (receiver()) receiver()->replyReceived(reply->first, reply->second);
        return;
    }
    if (const auto call = host_ipc::readCall(message)) {
        if (call->channel == host_channels::kShell && call->method == QLatin1String("alreadyRunning")) {
            // The host raises the window itself; the instance is told as well.
            _shim.raise();
            const QCborArray list = call->argument.toArray();
            QStringList words;
            for (const QCborValue &w : list.at(0).toArray()) words.append(w.toString());
            emit alreadyRunning(words);
        }
        Incoming origin;
        origin.fromHost = true;
        origin.remoteId = call->id;
        deliverCall(call->channel, call->method, call->argument, std::move(origin));
        return;
    }
    const QString type = host_ipc::typeOf(message);
    if (type == QLatin1String("close")) {
        emit closeRequested();
    } else if (type == QLatin1String("raise")) {
        _shim.raise();
    }
}

void RunnerTransport::onHostClosed() {
    if (_closed) return;
    _closed = true;
    _awaitingHost.clear();
    if (receiver()) receiver()->transportClosed();
    emit hostClosed();
}
