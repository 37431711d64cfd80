// The instance's end of the host connection: numbers outgoing calls and
// matches their replies, and routes the host's calls to the handler of their
// channel. Channels (MethodChannel) are thin names over it.
#pragma once

#include "app/common/async.h"
#include "app/utility/host_transport.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <unordered_map>

class HostMessenger : public QObject, private HostTransport::Receiver {
    Q_OBJECT
public:
    /// Answers one call of the host on a channel. A thrown HostCallError
    /// becomes an error reply with its code; any other failure an error reply
    /// with the code "error" and the failure's text.
    using CallHandler = std::function<QCoro::Task<QCborValue>(QString method, QCborValue argument)>;

    explicit HostMessenger(HostTransport &transport, QObject *parent = nullptr);
    ~HostMessenger() override;

    /// The messenger of this window instance: the one made last that is
    /// still alive (a window process makes exactly one).
    static HostMessenger *current();

    /// Sends a call; the future completes with the host's reply. Calls leave
    /// in the order in which they are sent; any number may be open at once.
    SharedFuture<HostReply> send(const QString &channel, const QString &method, const QCborValue &argument);

    /// Installs (or, with an empty handler, removes) the handler of the
    /// host's calls on a channel. Calls on a channel without one are answered
    /// as not implemented.
    void setCallHandler(const QString &channel, CallHandler handler);

    bool isClosed() const { return _closed; }

private:
    void replyReceived(quint64 callId, const HostReply &reply) override;
    void callReceived(quint64 callId, const QString &channel, const QString &method,
                      const QCborValue &argument) override;
    void transportClosed() override;

    static QCoro::Task<> answer(QPointer<HostMessenger> self, quint64 callId, CallHandler handler,
                                QString method, QCborValue argument);

    HostTransport &_transport;
    quint64 _nextCallId = 1;
    bool _closed = false;
    std::unordered_map<quint64, Promise<HostReply>> _pending;
    QHash<QString, CallHandler> _handlers;
};
