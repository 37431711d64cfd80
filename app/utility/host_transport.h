// The wire under the host channels: it carries method calls to the host,
// the host's replies, and the host's own calls into this window instance.
//
// The window-runner implements it over the connection to the host process
// (and its in-process shim); tests use a scripted fake. Everything here runs
// on the instance's one event loop: a transport delivers to its receiver on
// that loop, never from another thread.
#pragma once

#include <QCborValue>
#include <QString>

#include <QtGlobal>

/// One answer to a method call: a value, an error, or "no such method here".
struct HostReply {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::Success;
    QCborValue value;   // Success: the result (null when the method has none)
    QString code;       // Error: a short machine-readable code
    QString message;    // Error: the human-readable text
    QCborValue details; // Error: anything further the side that failed attaches

    static HostReply success(QCborValue value = QCborValue(nullptr)) {
        HostReply r;
        r.value = std::move(value);
        return r;
    }
    static HostReply error(QString code, QString message, QCborValue details = QCborValue(nullptr)) {
        HostReply r;
        r.kind = Kind::Error;
        r.code = std::move(code);
        r.message = std::move(message);
        r.details = std::move(details);
        return r;
    }
    static HostReply notImplemented() {
        HostReply r;
        r.kind = Kind::NotImplemented;
        return r;
    }
};

class HostTransport {
public:
    /// What a transport delivers to (HostMessenger is the one receiver).
    class Receiver {
    public:
        /// The reply to the call that was sent with this id.
        virtual void replyReceived(quint64 callId, const HostReply &reply) = 0;
        /// A call from the host; answer it with sendReply() and the same id.
        virtual void callReceived(quint64 callId, const QString &channel, const QString &method,
                                  const QCborValue &argument) = 0;
        /// The host went away: no reply will arrive for calls still open.
        virtual void transportClosed() = 0;

    protected:
        ~Receiver() = default;
    };

    virtual ~HostTransport() = default;

    /// Sends one method call; its reply arrives later through replyReceived
    /// with the same id. The argument is the call's one value.
    virtual void sendCall(quint64 callId, const QString &channel, const QString &method,
                          const QCborValue &argument) = 0;
    /// Answers a call that arrived through callReceived.
    virtual void sendReply(quint64 callId, const HostReply &reply) = 0;

    void setReceiver(Receiver *receiver) { _receiver = receiver; }
    Receiver *receiver() const { return _receiver; }

private:
    Receiver *_receiver = nullptr;
};
