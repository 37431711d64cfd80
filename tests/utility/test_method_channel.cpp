// The host channel: the dispatcher of the host's calls, the reply
// conventions of calls to the host, and the relay of callbacks.
#include "app/utility/method_channel_mapper.h"
#include "app/utility/shell.h"
#include "coro_test.h"
#include "fake_host_transport.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QString kShell = QStringLiteral("com.pellandor.platform.windows.shell");

HostReply callFromHost(FakeHostTransport &host, const QString &method, const QCborValue &argument) {
    return test::run(host.callApp(kShell, method, argument));
}

QCborValue kNoArgument() {
    return QCborValue(QCborValue::Undefined);
}

} // namespace

class TestMethodChannel : public QObject {
    Q_OBJECT
private slots:
    void windowSizeFollowsTheHost() {
        FakeHostInstance instance;
        Shell::setup();
        QCOMPARE(Shell::windowSize(), QSizeF(0, 0));
        const HostReply reply = callFromHost(instance.host, QStringLiteral("onWindowSizeChanged"), QCborArray{1024.0, 768.0});
        QCOMPARE(int(reply.kind), int(HostReply::Kind::Success));
        QVERIFY(reply.value.isNull());
        QCOMPARE(Shell::windowSize(), QSizeF(1024, 768));
    }

    void dispatcherAnswers_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborValue>("argument");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message"); // the whole message, or a part of it for handler failures

        const QString listError = QStringLiteral("call.arguments type must be List.");
        QCborMap sizeMap;
        sizeMap.insert(QStringLiteral("width"), 1.0);
        QTest::newRow("a map instead of the list") << "onWindowSizeChanged" << QCborValue(sizeMap) << true
                                                   << "channel-error" << listError;
        QTest::newRow("no argument at all") << "onWindowSizeChanged" << kNoArgument() << true << "channel-error"
                                            << listError;
        QTest::newRow("a map for a name nobody handles") << "nobodyHandlesThis" << QCborValue(sizeMap) << true
                                                         << "channel-error" << listError;
        QTest::newRow("a text for a name nobody handles") << "nobodyHandlesThis" << QCborValue(QStringLiteral("x"))
                                                          << true << "channel-error" << listError;
        QTest::newRow("a name nobody handles") << "nobodyHandlesThis" << QCborValue(QCborArray()) << false << ""
                                               << "";
        QTest::newRow("integers where the size takes floating-point numbers")
            << "onWindowSizeChanged" << QCborValue(QCborArray{1024, 768}) << true << "error"
            << "argument 1 must be a floating-point number, not an integer";
        QTest::newRow("too few elements") << "onWindowSizeChanged" << QCborValue(QCborArray{1024.0}) << true
                                          << "error" << "takes 2 arguments, the call gave 1";
        QTest::newRow("too many elements") << "onWindowSizeChanged" << QCborValue(QCborArray{1.0, 2.0, 3.0}) << true
                                           << "error" << "takes 2 arguments, the call gave 3";
        QCborArray words{QStringLiteral("--route"), QStringLiteral("/")};
        QCborArray oneList;
        oneList.append(words);
        QTest::newRow("a second start of the program") << "alreadyRunning" << QCborValue(oneList) << false << "" << "";
    }

    void dispatcherAnswers() {
        QFETCH(QString, method);
        QFETCH(QCborValue, argument);
        QFETCH(bool, fails);
        QFETCH(QString, code);
        QFETCH(QString, message);

        FakeHostInstance instance;
        Shell::setup();
        const HostReply before = callFromHost(instance.host, QStringLiteral("onWindowSizeChanged"), QCborArray{800.0, 600.0});
        QCOMPARE(int(before.kind), int(HostReply::Kind::Success));

        const HostReply reply = callFromHost(instance.host, method, argument);
        if (fails) {
            QCOMPARE(int(reply.kind), int(HostReply::Kind::Error));
            QCOMPARE(reply.code, code);
            if (code == QLatin1String("channel-error")) {
                QCOMPARE(reply.message, message);
            } else {
                QVERIFY2(reply.message.contains(message), qPrintable(reply.message));
            }
        } else {
            QCOMPARE(int(reply.kind), int(HostReply::Kind::Success));
            QVERIFY(reply.value.isNull());
        }
        // No failed or ignored call touches the size.
        QCOMPARE(Shell::windowSize(), QSizeF(800, 600));
    }

    void callInsideTheInstanceGetsWhatTheHostWouldGet() {
        FakeHostInstance instance;
        Shell::setup();
        try {
            test::run(Shell::channel().call(QStringLiteral("onWindowSizeChanged"), QCborMap()));
            QFAIL("a call with a map must fail");
        } catch (const HostCallError &e) {
            QCOMPARE(e.code(), QStringLiteral("channel-error"));
            QCOMPARE(e.message(), QStringLiteral("call.arguments type must be List."));
        }
        const QCborValue value = test::run(Shell::channel().call(QStringLiteral("onWindowSizeChanged"), QCborArray{3.0, 4.0}));
        QVERIFY(value.isNull());
        QCOMPARE(Shell::windowSize(), QSizeF(3, 4));
    }

    void failingHandlerSendsItsTextToTheHost() {
        FakeHostInstance instance;
        Shell::channel().set(QStringLiteral("explode"), MethodChannelMapper::handler<>([]() -> QCborValue {
                                 throw std::runtime_error("the handler broke");
                             }));
        const HostReply reply = callFromHost(instance.host, QStringLiteral("explode"), QCborArray());
        QCOMPARE(int(reply.kind), int(HostReply::Kind::Error));
        QVERIFY(reply.message.contains(QStringLiteral("the handler broke")));
    }

    void waitingHandlerLetsTheNextCallRun() {
        FakeHostInstance instance;
        auto release = std::make_shared<Promise<QString>>();
        auto waits = [future = release->future()](QString prefix) -> QCoro::Task<QString> {
            const QString tail = co_await future;
            co_return prefix + tail;
        };
        Shell::channel().set(QStringLiteral("slow"), MethodChannelMapper::handler<QString>(waits));
        Shell::channel().set(QStringLiteral("fast"), MethodChannelMapper::handler<qint64>([](qint64 n) { return n * 2; }));

        const quint64 slowId = instance.host.injectCall(kShell, QStringLiteral("slow"), QCborArray{QStringLiteral("a")});
        const quint64 fastId = instance.host.injectCall(kShell, QStringLiteral("fast"), QCborArray{21});
        QTRY_VERIFY(instance.host.replyTo(fastId).has_value());
        QVERIFY(!instance.host.replyTo(slowId).has_value());
        QCOMPARE(instance.host.replyTo(fastId)->value, QCborValue(42));

        release->setValue(QStringLiteral("b"));
        QTRY_VERIFY(instance.host.replyTo(slowId).has_value());
        QCOMPARE(instance.host.replyTo(slowId)->value, QCborValue(QStringLiteral("ab")));
    }

    void callsOnAnUnknownChannelAreNotImplemented() {
        FakeHostInstance instance;
        Shell::setup();
        const HostReply reply = test::run(instance.host.callApp(QStringLiteral("some.other.channel"),
                                                                QStringLiteral("onWindowSizeChanged"), QCborArray{1.0, 2.0}));
        QCOMPARE(int(reply.kind), int(HostReply::Kind::NotImplemented));
        QCOMPARE(Shell::windowSize(), QSizeF(0, 0));
    }

    void setupAnnouncesTheInstance() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("promotionChannel"), FakeReply::of(QStringLiteral("store")));
        Shell::setup();
        QCOMPARE(instance.host.methods(), (QStringList{"didFinishLaunching", "promotionChannel"}));
        QCOMPARE(instance.host.calls().at(0).argument, QCborValue(QCborArray()));
        QCOMPARE(instance.host.calls().at(0).channel, kShell);
        // The fact was started by setup; reading it asks nothing more.
        QCOMPARE(test::run(Shell::promotionChannel()), QStringLiteral("store"));
        QCOMPARE(instance.host.count(QStringLiteral("promotionChannel")), 1);
    }

    // --- calls to the host -----------------------------------------------------

    void hostRepliesReachTheCaller_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("a value") << FakeReply::of(QStringLiteral("v")) << "value:v";
        QTest::newRow("null") << FakeReply::null() << "value:null";
        QTest::newRow("an error") << FakeReply::error(QStringLiteral("E42"), QStringLiteral("disk full"))
                                  << "error:E42:disk full";
        QTest::newRow("no implementation") << FakeReply::notImplemented() << "not-implemented:probe";
    }

    void hostRepliesReachTheCaller() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, outcome);
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("probe"), reply);
        MethodChannel channel(kShell);
        QString got;
        try {
            const QCborValue v = test::run(channel.invoke(QStringLiteral("probe"), QCborArray{1}));
            got = QStringLiteral("value:") + (v.isNull() ? QStringLiteral("null") : v.toString());
        } catch (const HostCallError &e) {
            got = QStringLiteral("error:") + e.code() + QLatin1Char(':') + e.message();
        } catch (const HostMethodNotImplemented &e) {
            got = QStringLiteral("not-implemented:") + e.method();
        }
        QCOMPARE(got, outcome);
        QCOMPARE(instance.host.callsTo(QStringLiteral("probe")).at(0).argument, QCborValue(QCborArray{1}));
    }

    void openCallsCompleteEachWithItsOwnReply() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("regReadKey"), FakeReply::held());
        auto first = std::make_shared<QString>();
        auto second = std::make_shared<QString>();
        auto read = [](QString name, std::shared_ptr<QString> out) -> QCoro::Task<> {
            const QCborValue v = co_await Shell::regReadKey(QStringLiteral("K"), name);
            *out = v.toString();
        };
        read(QStringLiteral("one"), first);
        read(QStringLiteral("two"), second);
        const QList<RecordedCall> calls = instance.host.callsTo(QStringLiteral("regReadKey"));
        QCOMPARE(calls.size(), 2);
        // They left in the order they were made ...
        QCOMPARE(calls.at(0).arguments().at(1).toString(), QStringLiteral("one"));
        QCOMPARE(calls.at(1).arguments().at(1).toString(), QStringLiteral("two"));
        // ... and are answered in the other order.
        instance.host.answer(calls.at(1).id, FakeReply::of(QStringLiteral("B")));
        QTRY_COMPARE(*second, QStringLiteral("B"));
        QVERIFY(first->isEmpty());
        instance.host.answer(calls.at(0).id, FakeReply::of(QStringLiteral("A")));
        QTRY_COMPARE(*first, QStringLiteral("A"));
    }

    void aClosedHostFailsOpenAndLaterCalls() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("computerName"), FakeReply::held());
        MethodChannel channel(kShell);
        auto open = channel.invoke(QStringLiteral("computerName"), QCborArray());
        instance.host.close();
        QVERIFY_THROWS_EXCEPTION(HostConnectionClosed, test::run(std::move(open)));
        QVERIFY_THROWS_EXCEPTION(HostConnectionClosed, test::run(channel.invoke(QStringLiteral("nation"), QCborArray())));
    }

    // --- callbacks between windows ------------------------------------------------

    void handlerIsInPlaceBeforeTheHostLearnsTheName() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("registerCallback"), FakeReply::null());
        quint64 earlyCall = 0;
        // A host that relays at once, the moment it hears of the name.
        instance.host.setOnCall([&](const RecordedCall &call) {
            if (call.method == QLatin1String("registerCallback")) {
                earlyCall = instance.host.injectCall(kShell, QStringLiteral("Update.execute"), QCborArray());
            }
        });
        Shell::registerCallback(QStringLiteral("Update.execute"),
                                MethodChannelMapper::handler<>([] { return QStringLiteral("installing"); }));
        QVERIFY(earlyCall != 0);
        QTRY_VERIFY(instance.host.replyTo(earlyCall).has_value());
        QCOMPARE(instance.host.replyTo(earlyCall)->value, QCborValue(QStringLiteral("installing")));
    }

    void registeringTwiceKeepsTheSecondHandlerAndTellsTheHostTwice() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("registerCallback"), FakeReply::null());
        const QString name = QStringLiteral("Settings.onMessage");
        Shell::registerCallback(name, MethodChannelMapper::handler<QString>([](QString) { return 1; }));
        Shell::registerCallback(name, MethodChannelMapper::handler<QString>([](QString) { return 2; }));
        const QList<RecordedCall> told = instance.host.callsTo(QStringLiteral("registerCallback"));
        QCOMPARE(told.size(), 2);
        for (const RecordedCall &call : told) {
            QCOMPARE(call.argument, QCborValue(QCborArray{name, name}));
        }
        const HostReply reply = callFromHost(instance.host, name, QCborArray{QStringLiteral("hello")});
        QCOMPARE(reply.value, QCborValue(2));
    }

    void relayedCallRunsTheHandlerWithTheInvokersList_data() {
        QTest::addColumn<QCborArray>("arguments");
        QTest::addColumn<QString>("seen");
        QTest::newRow("the settings page opens") << QCborArray{1, QString()} << "1|";
        QTest::newRow("a click") << QCborArray{0, QStringLiteral("/setting/content/save")} << "0|/setting/content/save";
    }

    void relayedCallRunsTheHandlerWithTheInvokersList() {
        QFETCH(QCborArray, arguments);
        QFETCH(QString, seen);
        FakeHostInstance instance;
        instance.host.enableRelay();
        auto got = std::make_shared<QStringList>();
        const QString name = QStringLiteral("Setting.statistics");
        Shell::registerCallback(name, MethodChannelMapper::handler<qint64, QString>([got](qint64 kind, QString path) {
                                    got->append(QString::number(kind) + QLatin1Char('|') + path);
                                }));
        Shell::invokeCallback(name, arguments);
        QCOMPARE(instance.host.callsTo(QStringLiteral("invokeCallback")).at(0).argument,
                 QCborValue(QCborArray{name, arguments}));
        QTRY_COMPARE(got->size(), 1);
        QCOMPARE(got->at(0), seen);
    }

    void failedRelayPrintsNeitherPassphraseNorPassword() {
        FakeHostInstance instance;
        instance.host.reply(QStringLiteral("invokeCallback"),
                            FakeReply::error(QStringLiteral("relay-error"), QStringLiteral("nobody listens")));
        ConsoleCapture console;
        Shell::invokeCallback(QStringLiteral("Settings.onSave"),
                              QCborArray{QStringLiteral("MyHotspot"), QStringLiteral("s3cr3t-pass")});
        QTRY_VERIFY(console.all().contains(QStringLiteral("relay-error")));
        QVERIFY(console.all().contains(QStringLiteral("invokeCallback")));
        QVERIFY(!console.all().contains(QStringLiteral("s3cr3t-pass")));
        QVERIFY(!console.all().contains(QStringLiteral("MyHotspot")));
    }
};

QTEST_MAIN(TestMethodChannel)
#include "test_method_channel.moc"
