// The runner's transport between one window instance and its host: calls
// about the window stay in the process, calls about what the windows share
// travel to the host process, the host's calls reach the instance and their
// answers go back with the host's own ids, and the host's end is noticed.
#include "host/ipc/host_link.h"
#include "host/ipc/host_message.h"
#include "host/runner/runner_transport.h"
#include "host/shim/window_shim.h"

#include <QCborArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>

namespace {

// A list of one element (QCborArray{list} would copy the list instead).
QCborArray nest(const QCborValue &element) {
    QCborArray list;
    list.append(element);
    return list;
}

class RecordingReceiver : public HostTransport::Receiver {
public:
    struct Call {
        quint64 id;
        QString channel;
        QString method;
        QCborValue argument;
    };
    std::map<quint64, HostReply> replies;
    QList<Call> calls;
    bool closed = false;

    void replyReceived(quint64 callId, const HostReply &reply) override { replies[callId] = reply; }
    void callReceived(quint64 callId, const QString &channel, const QString &method, const QCborValue &argument) override {
        calls.append({callId, channel, method, argument});
    }
    void transportClosed() override { closed = true; }
};

} // namespace

class RunnerTransportTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<HostLink> _hostSide;
    // The transport does not own its link (the runner parents it to the
    // application); the test owns it and drops it after the transport.
    std::unique_ptr<HostLink> _runnerSide;
    QList<QCborMap> _atHost;
    std::unique_ptr<WindowShim> _shim;
    std::unique_ptr<RunnerTransport> _transport;
    RecordingReceiver _receiver;

private slots:
    void init() {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        _hostSide.reset(HostLink::fromDescriptor(pair[0]));
        _atHost.clear();
        connect(_hostSide.get(), &HostLink::messageReceived, this, [this](const QCborMap &m) { _atHost.append(m); });
        _shim = std::make_unique<WindowShim>(WindowFacts{}, HostPaths::underRoot(_dir.path()));
        _runnerSide.reset(HostLink::fromDescriptor(pair[1]));
        _transport = std::make_unique<RunnerTransport>(_runnerSide.get(), *_shim);
        _receiver = RecordingReceiver{};
        _transport->setReceiver(&_receiver);
    }
    void cleanup() {
        _transport.reset();
        _runnerSide.reset();
        _shim.reset();
        _hostSide.reset();
    }

    void windowCallsStayInTheProcess() {
        _transport->sendCall(1, host_channels::kShell, QStringLiteral("deviceCategory"), QCborArray{});
        QVERIFY(_receiver.replies.empty()); // never answered from inside the call
        QTRY_VERIFY(_receiver.replies.count(1));
        QCOMPARE(_receiver.replies[1].value, QCborValue(QStringLiteral("PC")));
        // A later shared call shows that nothing was sent before it.
        _transport->sendCall(2, host_channels::kShell, QStringLiteral("regReadKey"), QCborArray{});
        QTRY_COMPARE(_atHost.size(), 1);
        QCOMPARE(host_ipc::readCall(_atHost.first())->method, QStringLiteral("regReadKey"));
    }

    void sharedCallsTravelToTheHostAndBack() {
        const QCborArray argument{QStringLiteral("SOFTWARE\\Pellandor Team"), QStringLiteral("identifier"), true};
        _transport->sendCall(9, host_channels::kShell, QStringLiteral("regReadKey"), argument);
        QTRY_COMPARE(_atHost.size(), 1);
        const auto call = host_ipc::readCall(_atHost.first());
        QVERIFY(call);
        QCOMPARE(call->id, quint64(9));
        QCOMPARE(call->argument, QCborValue(argument));
        _hostSide->send(host_ipc::makeReply(12345, HostReply::success(1))); // not a call of ours: ignored
        _hostSide->send(host_ipc::makeReply(9, HostReply::success(QByteArray(16, 'u'))));
        QTRY_VERIFY(_receiver.replies.count(9));
        QCOMPARE(_receiver.replies[9].value, QCborValue(QByteArray(16, 'u')));
        QCOMPARE(_receiver.replies.size(), std::size_t(1));
    }

    void theHostsCallsAreAnsweredWithTheHostsIds() {
        _hostSide->send(host_ipc::makeCall(77, host_channels::kShell, QStringLiteral("Settings.onSave"),
                                           QCborArray{QStringLiteral("ssid"), QStringLiteral("pw")}));
        QTRY_COMPARE(_receiver.calls.size(), 1);
        const auto call = _receiver.calls.first();
        QCOMPARE(call.method, QStringLiteral("Settings.onSave"));
        QCOMPARE(call.argument, QCborValue(QCborArray{QStringLiteral("ssid"), QStringLiteral("pw")}));
        _transport->sendReply(call.id, HostReply::success());
        QTRY_COMPARE(_atHost.size(), 1);
        const auto reply = host_ipc::readReply(_atHost.first());
        QVERIFY(reply);
        QCOMPARE(reply->first, quint64(77));
    }

    void theShimsOwnCallsGetTheirAnswersLocally() {
        std::optional<HostReply> answer;
        _transport->callApplication(host_channels::kDrop, QStringLiteral("dropped"),
                                    nest(QCborArray{QStringLiteral("file:///tmp/a%20b")}),
                                    [&answer](HostReply r) { answer = r; });
        QCOMPARE(_receiver.calls.size(), 1);
        _transport->sendReply(_receiver.calls.first().id, HostReply::success(true));
        QVERIFY(answer);
        QCOMPARE(answer->value, QCborValue(true));
        QTest::qWait(0);
        QVERIFY(_atHost.isEmpty());
    }

    void aSecondStartAndACloseAreSignalled() {
        QSignalSpy already(_transport.get(), &RunnerTransport::alreadyRunning);
        QSignalSpy close(_transport.get(), &RunnerTransport::closeRequested);
        _hostSide->send(host_ipc::makeCall(3, host_channels::kShell, QStringLiteral("alreadyRunning"),
                                           nest(QCborArray{QStringLiteral("--route"), QStringLiteral("/")})));
        QTRY_COMPARE(already.size(), 1);
        QCOMPARE(already.first().first().toStringList(), (QStringList{QStringLiteral("--route"), QStringLiteral("/")}));
        QTRY_COMPARE(_receiver.calls.size(), 1); // the instance hears of it too
        _hostSide->send(host_ipc::makeControl(QStringLiteral("close")));
        QTRY_COMPARE(close.size(), 1);
    }

    void theHostsEndIsNoticedAndSharedCallsFailAfterIt() {
        QSignalSpy gone(_transport.get(), &RunnerTransport::hostClosed);
        _transport->sendCall(5, host_channels::kShell, QStringLiteral("regWriteKey"), QCborArray{});
        QTRY_COMPARE(_atHost.size(), 1);
        _hostSide.reset();
        QTRY_COMPARE(gone.size(), 1);
        QVERIFY(_receiver.closed);
        _transport->sendCall(6, host_channels::kShell, QStringLiteral("createWindow"), QCborArray{});
        QTRY_VERIFY(_receiver.replies.count(6));
        QCOMPARE(int(_receiver.replies[6].kind), int(HostReply::Kind::Error));
        // What the window answers itself still works.
        _transport->sendCall(7, host_channels::kShell, QStringLiteral("appVersion"), QCborArray{});
        QTRY_VERIFY(_receiver.replies.count(7));
        QVERIFY(_receiver.replies[7].value.isString());
    }
};

QTEST_MAIN(RunnerTransportTest)
#include "test_runner_transport.moc"
