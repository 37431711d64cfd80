// The window runner's side of the host connection, as the application sees
// it (a HostTransport): calls about this one window go to the in-process
// shim, calls about what the windows share go over the inherited socket to
// the host process, and the host's calls (relayed callbacks, a second start)
// come back the same way. Control messages of the host ("close", "raise")
// are signalled.
#pragma once

#include "app/utility/host_transport.h"

#include <QCborMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <unordered_map>
#include <unordered_set>

class HostLink;
class WindowShim;

class RunnerTransport : public QObject, public HostTransport {
    Q_OBJECT
public:
    /// `link` may be null: the runner then has no host process (every shared
    /// call fails as if the host had gone).
    RunnerTransport(HostLink *link, WindowShim &shim, QObject *parent = nullptr);
    ~RunnerTransport() override;

    void sendCall(quint64 callId, const QString &channel, const QString &method,
                  const QCborValue &argument) override;
    void sendReply(quint64 callId, const HostReply &reply) override;

    /// A call of the host's own into the application (the shim's size reports
    /// and drops); `done`, when given, gets the application's answer.
    void callApplication(const QString &channel, const QString &method, const QCborValue &argument,
                         std::function<void(HostReply)> done = {});

    bool hostConnected() const;

signals:
    void hostClosed();
    void closeRequested();
    /// A second start of the product reached this window; the words are
    /// that start's command line.
    void alreadyRunning(QStringList words);

private:
    struct Incoming {
        bool fromHost = false;
        quint64 remoteId = 0;
        std::function<void(HostReply)> done;
    };

    void onHostMessage(const QCborMap &message);
    void onHostClosed();
    void deliverCall(const QString &channel, const QString &method, const QCborValue &argument, Incoming origin);

    QPointer<HostLink> _link;
    WindowShim &_shim;
    std::unordered_map<quint64, Incoming> _incoming;
    quint64 _nextIncoming = 1;
    std::unordered_set<quint64> _awaitingHost;
    bool _closed = false;
};
