// A named method channel to the host: every call carries one argument (for
// the application's calls always a list) and gets one reply back.
#pragma once

#include "app/utility/host_messenger.h"

#include <QCborArray>
#include <QCborValue>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

/// An error reply: from the host to one of our calls, or ours to the host.
class HostCallError : public std::runtime_error {
public:
    HostCallError(QString code, QString message, QCborValue details = QCborValue(nullptr));

    const QString &code() const { return _code; }
    const QString &message() const { return _message; }
    const QCborValue &details() const { return _details; }

private:
    QString _code;
    QString _message;
    QCborValue _details;
};

/// The host has no implementation of the method that was called.
class HostMethodNotImplemented : public std::runtime_error {
public:
    HostMethodNotImplemented(const QString &channel, const QString &method);

    const QString &channel() const { return _channel; }
    const QString &method() const { return _method; }

private:
    QString _channel;
    QString _method;
};

/// The connection to the host is gone (or there never was one).
class HostConnectionClosed : public std::runtime_error {
public:
    HostConnectionClosed() : std::runtime_error("the host connection is closed") {}
};

class MethodChannel {
public:
    explicit MethodChannel(QString name, HostMessenger *messenger = HostMessenger::current());
    virtual ~MethodChannel() = default;
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const QString &name() const { return _name; }

    /// Calls the host and waits for its reply. An error reply fails the task
    /// with HostCallError, a method the host lacks with
    /// HostMethodNotImplemented. The call leaves before this returns.
    QCoro::Task<QCborValue> invoke(const QString &method, QCborArray arguments) const;

    /// Calls the host without waiting. A failure is printed on the console
    /// (naming the method only, never the arguments) and otherwise ignored.
    void post(const QString &method, QCborArray arguments) const;

protected:
    HostMessenger *messenger() const { return _messenger.data(); }

private:
    QString _name;
    QPointer<HostMessenger> _messenger;
};
