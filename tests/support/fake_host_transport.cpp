#include "fake_host_transport.h"

#include "app/common/async.h"
#include "app/file_system/file_system.h"
#include "app/utility/application.h"
#include "app/utility/shell.h"

#include <QCoreApplication>
#include <QMetaObject>

HostReply FakeReply::toHostReply() const {
    switch (kind) {
    case Kind::Value:
        return HostReply::success(value);
    case Kind::Error:
        return HostReply::error(code, message);
    case Kind::NotImplemented:
    case Kind::Held:
        break;
    }
    return HostReply::notImplemented();
}

FakeHostTransport::FakeHostTransport() {
    _clock.start();
}

FakeHostTransport::~FakeHostTransport() = default;

void FakeHostTransport::reply(const QString &method, FakeReply reply) {
    _always.insert(method, std::move(reply));
}

void FakeHostTransport::replyOnce(const QString &method, FakeReply reply) {
    _once[method].push_back(std::move(reply));
}

void FakeHostTransport::respond(const QString &method, Responder responder) {
    _responders.insert(method, std::move(responder));
}

void FakeHostTransport::setUnscripted(FakeReply reply) {
    _unscripted = std::move(reply);
}

void FakeHostTransport::enableRelay() {
    _relay = true;
}

void FakeHostTransport::setOnCall(std::function<void(const RecordedCall &)> hook) {
    _onCall = std::move(hook);
}

QStringList FakeHostTransport::methods() const {
    QStringList out;
    for (const RecordedCall &c : _calls) {
        out.append(c.method);
    }
    return out;
}

QList<RecordedCall> FakeHostTransport::callsTo(const QString &method) const {
    QList<RecordedCall> out;
    for (const RecordedCall &c : _calls) {
        if (c.method == method) {
            out.append(c);
        }
    }
    return out;
}

FakeReply FakeHostTransport::scriptedReply(const RecordedCall &call) {
    auto once = _once.find(call.method);
    if (once != _once.end() && !once->empty()) {
        FakeReply r = std::move(once->front());
        once->pop_front();
        return r;
    }
    if (auto it = _responders.find(call.method); it != _responders.end()) {
        return (*it)(call);
    }
    if (auto it = _always.find(call.method); it != _always.end()) {
        return *it;
    }
    if (_relay && call.method == QLatin1String("registerCallback")) {
        _registered.insert(call.arguments().at(0).toString());
        return FakeReply::null();
    }
    if (_relay && call.method == QLatin1String("invokeCallback")) {
        const QCborArray args = call.arguments();
        const QString name = args.at(0).toString();
        if (_registered.count(name)) {
            const QCborValue list = args.at(1);
            QMetaObject::invokeMethod(
                this, [this, channel = call.channel, name, list] { injectCall(channel, name, list); },
                Qt::QueuedConnection);
        }
        return FakeReply::null();
    }
    return _unscripted;
}

void FakeHostTransport::sendCall(quint64 callId, const QString &channel, const QString &method,
                                 const QCborValue &argument) {
    RecordedCall call{callId, channel, method, argument, _clock.elapsed()};
    _calls.append(call);
    if (_onCall) {
        _onCall(call);
    }
    FakeReply r = scriptedReply(call);
    if (r.kind == FakeReply::Kind::Held) {
        return;
    }
    deliver(callId, std::move(r));
}

void FakeHostTransport::answer(quint64 callId, FakeReply reply) {
    deliver(callId, std::move(reply));
}

void FakeHostTransport::deliver(quint64 callId, FakeReply reply) {
    // Replies arrive later from the event loop, as they do over a real wire.
    QMetaObject::invokeMethod(
        this,
        [this, callId, reply = reply.toHostReply()] {
            if (Receiver *r = receiver()) {
                r->replyReceived(callId, reply);
            }
        },
        Qt::QueuedConnection);
}

quint64 FakeHostTransport::injectCall(const QString &channel, const QString &method, const QCborValue &argument) {
    const quint64 id = _nextHostCallId++;
    if (Receiver *r = receiver()) {
        r->callReceived(id, channel, method, argument);
    }
    return id;
}

std::optional<HostReply> FakeHostTransport::replyTo(quint64 hostCallId) const {
    auto it = _appReplies.find(hostCallId);
    if (it == _appReplies.end()) {
        return std::nullopt;
    }
    return it->second;
}

void FakeHostTransport::sendReply(quint64 callId, const HostReply &reply) {
    _appReplies[callId] = reply;
    emit appReplied(callId);
}

QCoro::Task<HostReply> FakeHostTransport::callApp(QString channel, QString method, QCborValue argument) {
    auto promise = std::make_shared<Promise<HostReply>>();
    SharedFuture<HostReply> future = promise->future();
    // Connected before the call: the application may answer at once.
    const quint64 expected = _nextHostCallId;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &FakeHostTransport::appReplied, this, [this, promise, expected, connection](quint64 id) {
        if (id == expected) {
            QObject::disconnect(*connection);
            promise->setValue(_appReplies.at(id));
        }
    });
    injectCall(channel, method, argument);
    HostReply reply = co_await future;
    co_return reply;
}

void FakeHostTransport::close() {
    if (Receiver *r = receiver()) {
        r->transportClosed();
    }
}

FakeHostInstance::FakeHostInstance() {
    Shell::reset();
    Application::reset();
    FileSystem::reset();
    messenger = std::make_unique<HostMessenger>(host);
    // What every instance says at its start; a test may script otherwise.
    host.reply(QStringLiteral("didFinishLaunching"), FakeReply::null());
    host.reply(QStringLiteral("promotionChannel"), FakeReply::null());
    host.reply(QStringLiteral("showWindow"), FakeReply::null());
}

FakeHostInstance::~FakeHostInstance() {
    // Replies already on their way complete their calls (rather than failing
    // them, and printing so, in the next test); calls left open then fail
    // and finish here too.
    auto drain = [] {
        for (int round = 0; round < 8; ++round) {
            QCoreApplication::processEvents();
        }
    };
    drain();
    Shell::reset();
    Application::reset();
    FileSystem::reset();
    messenger.reset();
    drain();
}
