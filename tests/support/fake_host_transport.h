// A scripted stand-in for the host: answers the application's calls from a
// script per method, records every call in order, and makes calls of its own
// into the application (as the host does for window sizes and relayed
// callbacks).
#pragma once

#include "app/utility/host_messenger.h"
#include "app/utility/host_transport.h"

#include <QCborArray>
#include <QtGlobal>
#include <QMessageLogContext>
#include <QCborValue>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

/// What the fake host answers to one call.
struct FakeReply {
    enum class Kind { Value, Error, NotImplemented, Held };
    Kind kind = Kind::Value;
    QCborValue value = QCborValue(nullptr);
    QString code;
    QString message;

    static FakeReply of(QCborValue v) {
        FakeReply r;
        r.value = std::move(v);
        return r;
    }
    static FakeReply null() { return of(QCborValue(nullptr)); }
    static FakeReply error(QString code, QString message = QStringLiteral("host failure")) {
        FakeReply r;
        r.kind = Kind::Error;
        r.code = std::move(code);
        r.message = std::move(message);
        return r;
    }
    static FakeReply notImplemented() {
        FakeReply r;
        r.kind = Kind::NotImplemented;
        return r;
    }
    /// Not answered until the test calls FakeHostTransport::answer.
    static FakeReply held() {
        FakeReply r;
        r.kind = Kind::Held;
        return r;
    }

    HostReply toHostReply() const;
};
Q_DECLARE_METATYPE(FakeReply)

/// One call the application made.
struct RecordedCall {
    quint64 id = 0;
    QString channel;
    QString method;
    QCborValue argument;
    qint64 atMs = 0; // milliseconds since the fake was made

    QCborArray arguments() const { return argument.toArray(); }
};

class FakeHostTransport : public QObject, public HostTransport {
    Q_OBJECT
public:
    using Responder = std::function<FakeReply(const RecordedCall &)>;

    FakeHostTransport();
    ~FakeHostTransport() override;

    // --- the script ---------------------------------------------------------

    /// Every call of the method gets this reply (after any replyOnce ones).
    void reply(const QString &method, FakeReply reply);
    /// The next call of the method gets this reply; several queue up in order.
    void replyOnce(const QString &method, FakeReply reply);
    /// Every call of the method is answered by the function.
    void respond(const QString &method, Responder responder);
    /// The answer to methods without a script (by default: not implemented).
    void setUnscripted(FakeReply reply);
    /// Answers a held call.
    void answer(quint64 callId, FakeReply reply);
    /// Acts as the host's relay between windows: a name told by
    /// "registerCallback" is called back on "invokeCallback" with its list.
    void enableRelay();
    /// Runs for every call as it is sent, before it is answered.
    void setOnCall(std::function<void(const RecordedCall &)> hook);

    // --- what the application sent -------------------------------------------

    QList<RecordedCall> calls() const { return _calls; }
    QStringList methods() const;
    QList<RecordedCall> callsTo(const QString &method) const;
    int count(const QString &method) const { return int(callsTo(method).size()); }
    void clearCalls() { _calls.clear(); }

    // --- the host's own calls ----------------------------------------------------

    /// Sends a call to the application; its reply is kept under the id.
    quint64 injectCall(const QString &channel, const QString &method, const QCborValue &argument);
    std::optional<HostReply> replyTo(quint64 hostCallId) const;
    /// Sends a call and waits for the application's reply.
    QCoro::Task<HostReply> callApp(QString channel, QString method, QCborValue argument);
    /// The host goes away.
    void close();

    // --- HostTransport ------------------------------------------------------------

    void sendCall(quint64 callId, const QString &channel, const QString &method, const QCborValue &argument) override;
    void sendReply(quint64 callId, const HostReply &reply) override;

signals:
    void appReplied(quint64 hostCallId);

private:
    void deliver(quint64 callId, FakeReply reply);
    FakeReply scriptedReply(const RecordedCall &call);

    QElapsedTimer _clock;
    QList<RecordedCall> _calls;
    QHash<QString, std::deque<FakeReply>> _once;
    QHash<QString, FakeReply> _always;
    QHash<QString, Responder> _responders;
    FakeReply _unscripted = FakeReply::notImplemented();
    std::function<void(const RecordedCall &)> _onCall;
    bool _relay = false;
    std::set<QString> _registered;
    quint64 _nextHostCallId = 1;
    std::map<quint64, HostReply> _appReplies;
};

/// The host side of one window instance in a test: the scripted host and
/// the instance's messenger over it. Shell and Application start afresh and
/// forget this instance when it goes. "didFinishLaunching",
/// "promotionChannel" and "showWindow" are answered with null unless the
/// test scripts them.
class FakeHostInstance {
public:
    FakeHostInstance();
    ~FakeHostInstance();
    FakeHostInstance(const FakeHostInstance &) = delete;
    FakeHostInstance &operator=(const FakeHostInstance &) = delete;

    FakeHostTransport host;
    std::unique_ptr<HostMessenger> messenger;
};

/// Collects the console's lines while it lives (to check what is, and what
/// is never, printed).
class ConsoleCapture {
public:
    ConsoleCapture() {
        s_lines = &_lines;
        _previous = qInstallMessageHandler(&ConsoleCapture::handle);
    }
    ~ConsoleCapture() {
        qInstallMessageHandler(_previous);
        s_lines = nullptr;
    }
    QString all() const { return _lines.join(QLatin1Char('\n')); }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) {
        if (s_lines) s_lines->append(message);
    }
    static inline QStringList *s_lines = nullptr;
    QStringList _lines;
    QtMessageHandler _previous = nullptr;
};
