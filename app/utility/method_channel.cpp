#include "app/utility/method_channel.h"

namespace {

QCoro::Task<QCborValue> awaitReply(SharedFuture<HostReply> future, QString channel, QString method) {
    const HostReply reply = co_await future;
    switch (reply.kind) {
    case HostReply::Kind::Success:
        co_return reply.value;
    case HostReply::Kind::Error:
        throw HostCallError(reply.code, reply.message, reply.details);
    case HostReply::Kind::NotImplemented:
        break;
    }
    throw HostMethodNotImplemented(channel, method);
}

QCoro::Task<QCborValue> closedChannel() {
    throw HostConnectionClosed();
    co_return QCborValue();
}

} // namespace

HostCallError::HostCallError(QString code, QString message, QCborValue details)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
      _code(std::move(code)), _message(std::move(message)), _details(std::move(details)) {}

HostMethodNotImplemented::HostMethodNotImplemented(const QString &channel, const QString &method)
    : std::runtime_error(QStringLiteral("no implementation for method %1 on channel %2")
                             .arg(method, channel)
                             .toStdString()),
      _channel(channel), _method(method) {}

MethodChannel::MethodChannel(QString name, HostMessenger *messenger)
    : _name(std::move(name)), _messenger(messenger) {}

QCoro::Task<QCborValue> MethodChannel::invoke(const QString &method, QCborArray arguments) const {
    if (!_messenger) {
        return closedChannel();
    }
    SharedFuture<HostReply> future = _messenger->send(_name, method, QCborValue(std::move(arguments)));
    return awaitReply(std::move(future), _name, method);
}

void MethodChannel::post(const QString &method, QCborArray arguments) const {
    detach(invoke(method, std::move(arguments)), _name + QStringLiteral(" ") + method);
}
