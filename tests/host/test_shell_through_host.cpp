// The application's own Shell against the development host's real halves:
// every operation goes from Shell through the instance's messenger and the
// runner's transport into the real window shim, or over a real socket pair
// into the real host process server, and the host must take the argument
// list as Shell builds it (an "invalid-arguments" or "channel-error" reply,
// or a method the host lacks, means the two sides disagree about a call).
// The title bar's hit-test areas are followed to the window: a press on the
// caption hands the window to the window system, a press on a button
// reaches the page. The host's own calls (size reports, a second start,
// relayed callbacks) reach the application's handlers and are answered.
#include "app/utility/hittest.h"
#include "app/utility/host_messenger.h"
#include "app/utility/shell.h"
#include "app/utility/special_folder_path.h"
#include "app/utility/syscommand.h"
#include "coro_test.h"
#include "host/common/host_environment.h"
#include "host/ipc/blocking_request.h"
#include "host/ipc/host_link.h"
#include "host/ipc/host_message.h"
#include "host/process/host_server.h"
#include "host/registry/registry_store.h"
#include "host/runner/runner_transport.h"
#include "host/shim/window_controller.h"
#include "host/shim/window_shim.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include <sys/socket.h>

namespace {

// Sits between the messenger and the runner's transport and keeps every
// call, reply and answer that passes, so that the test sees what the host
// said even to calls the application does not wait for.
class RecordingTransport : public HostTransport, public HostTransport::Receiver {
public:
    struct Call {
        QString method;
        QCborValue argument;
        std::optional<HostReply> reply;
    };
    struct HostCall {
        QString method;
        std::optional<HostReply> answer;
    };

    explicit RecordingTransport(HostTransport &inner) : _inner(inner) { _inner.setReceiver(this); }

    std::map<quint64, Call> calls;         // the application's calls, by id
    std::map<quint64, HostCall> hostCalls; // the host's calls into the application, by id

    void sendCall(quint64 callId, const QString &channel, const QString &method, const QCborValue &argument) override {
        Q_UNUSED(channel);
        calls[callId] = Call{method, argument, std::nullopt};
        _inner.sendCall(callId, channel, method, argument);
    }
    void sendReply(quint64 callId, const HostReply &reply) override {
        hostCalls[callId].answer = reply;
        _inner.sendReply(callId, reply);
    }
    void replyReceived(quint64 callId, const HostReply &reply) override {
        calls[callId].reply = reply;
        if (receiver()) receiver()->replyReceived(callId, reply);
    }
    void callReceived(quint64 callId, const QString &channel, const QString &method,
                      const QCborValue &argument) override {
        hostCalls[callId] = HostCall{method, std::nullopt};
        if (receiver()) receiver()->callReceived(callId, channel, method, argument);
    }
    void transportClosed() override {
        if (receiver()) receiver()->transportClosed();
    }

private:
    HostTransport &_inner;
};

bool disagrees(const HostReply &reply) {
    if (reply.kind == HostReply::Kind::NotImplemented) return true;
    return reply.kind == HostReply::Kind::Error &&
           (reply.code == QLatin1String("invalid-arguments") || reply.code == QLatin1String("channel-error"));
}

QString describe(const HostReply &reply) {
    switch (reply.kind) {
    case HostReply::Kind::Success: return QStringLiteral("success ") + reply.value.toDiagnosticNotation();
    case HostReply::Kind::NotImplemented: return QStringLiteral("not implemented");
    case HostReply::Kind::Error: return QStringLiteral("error %1: %2").arg(reply.code, reply.message);
    }
    return QString();
}

// Runs an operation to its end; its own failure (a ZipError for an unknown
// handle, say) is the operation's business, not the test's.
template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

QCoro::Task<> nothing() {
    co_return;
}

using Op = std::function<QCoro::Task<>()>;

PlatformWindowsHitTestItem area(PlatformWindowsHitTestCode code, double x, double width) {
    PlatformWindowsHitTestItem item;
    item.code = code;
    item.x = x;
    item.width = width;
    item.height = 50;
    return item;
}

// The main window's bar: five buttons anchored to the right edge, then the
// caption across the whole bar.
QList<PlatformWindowsHitTestItem> mainWindowBar() {
    QList<PlatformWindowsHitTestItem> items;
    for (double x : {-239.0, -175.0, -109.0, -73.0, -37.0}) items.append(area(PlatformWindowsHitTestCode::HTCLIENT, x, 40));
    items.append(area(PlatformWindowsHitTestCode::HTCAPTION, 0, 65536));
    return items;
}

class PressCounter : public QQuickItem {
public:
    explicit PressCounter(QQuickItem *parent) : QQuickItem(parent) { setAcceptedMouseButtons(Qt::LeftButton); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override {
        ++presses;
        event->accept();
    }
};

} // namespace

class ShellThroughHostTest : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    std::unique_ptr<RegistryStore> _registry;
    std::unique_ptr<HostServer> _server;
    std::unique_ptr<HostLink> _hostEnd;
    std::unique_ptr<HostLink> _windowEnd;
    std::unique_ptr<WindowShim> _shim;
    std::unique_ptr<RunnerTransport> _runner;
    std::unique_ptr<RecordingTransport> _recorder;
    std::unique_ptr<HostMessenger> _messenger;
    std::unique_ptr<QQuickWindow> _window;
    PressCounter *_page = nullptr;

    QString file(const QString &name) const { return _root.filePath(name); }
    HostPaths paths() const { return HostPaths::underRoot(file(QStringLiteral("host"))); }

    const std::map<QString, Op> &operations() {
        static const std::map<QString, Op> ops = [this] {
            const QString settingsKey = QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor");
            const QString archive = file(QStringLiteral("u.1_1735000000000.ymv"));
            const QString download = file(QStringLiteral("video.mp4"));
            const QString missing = file(QStringLiteral("no such file.txt"));
            std::map<QString, Op> m;
            auto op = [&m](const char *name, Op f) { m.emplace(QString::fromLatin1(name), std::move(f)); };
            op("promotionChannel", [] { return settle(Shell::promotionChannel()); });
            op("releaseChannel", [] { return settle(Shell::releaseChannel()); });
            op("nation", [] { return settle(Shell::nation()); });
            op("computerName", [] { return settle(Shell::computerName()); });
            op("screenWidth", [] { return settle(Shell::screenWidth()); });
            op("screenHeight", [] { return settle(Shell::screenHeight()); });
            op("deviceCategory", [] { return settle(Shell::deviceCategory()); });
            op("appVersion", [] { return settle(Shell::appVersion()); });
            op("osVersion", [] { return settle(Shell::osVersion()); });
            op("supportWifiDirect", [] { return settle(Shell::supportWifiDirect()); });
            op("path", [] { return settle(Shell::path()); });
            op("showWindow", [] { Shell::showWindow(); return nothing(); });
            op("createWindow", [] {
                return settle(Shell::createWindow(QStringLiteral("settings"), QStringLiteral("Setting"), 685, 490,
                                                  {QStringLiteral("--route"), QStringLiteral("/settings")}));
            });
            op("setMinTrackSize", [] { Shell::setMinTrackSize(1000, 660); return nothing(); });
            op("setHitTestArea", [] { Shell::setHitTestArea(mainWindowBar()); return nothing(); });
            op("syscommand", [] { PlatformWindowsSYSCOMMAND::restore.send(); return nothing(); });
            op("execute", [missing] { return settle(Shell::execute(missing)); });
            op("showOpenFileDialog", [this] {
                return settle(Shell::showOpenFileDialog({QStringLiteral("All Files"), QStringLiteral("*.*")}, _root.path()));
            });
            op("showBrowseFolderDialog", [] { return settle(Shell::showBrowseFolderDialog()); });
            op("specialFolderPath", [] { return settle(PlatformWindowsSpecialFolderPath::localAppData.path()); });
            op("repairBrowserExtension", [] { return settle(Shell::repairBrowserExtension()); });
            op("ipAddress", [] { return settle(Shell::ipAddressList()); });
            op("connectedWlanNetworkSSID", [] { return settle(Shell::connectedWlanNetworkSSID()); });
            op("startWifi", [] { return settle(Shell::startWifi(QStringLiteral("Erh1-PC"), QStringLiteral("12345678"))); });
            op("regWriteKey", [settingsKey] { return settle(Shell::regWriteKey(settingsKey, QStringLiteral("launch.count"), 3)); });
            op("regReadKey", [settingsKey] { return settle(Shell::regReadKey(settingsKey, QStringLiteral("launch.count"))); });
            op("regDeleteKey", [] { return settle(Shell::setAutoStartup(false)); });
            op("setAutoStartup", [] { return settle(Shell::setAutoStartup(true)); });
            op("isAutoStartup", [] { return settle(Shell::isAutoStartup()); });
            op("registerCallback", [] {
                Shell::registerCallback(QStringLiteral("Nobody.calls"), MethodChannelMapper::handler<>([] {}));
                return nothing();
            });
            op("invokeCallback", [] {
                Shell::invokeCallback(QStringLiteral("Nobody.listens"), QCborArray{1, QStringLiteral("two")});
                return nothing();
            });
            op("zipOpenArchive", [archive] { return settle(Shell::zipOpenArchive(archive)); });
            op("zipOpenFile", [] { return settle(Shell::zipOpenFile(4242, QStringLiteral("photo/1"))); });
            op("zipWriteFile", [] { return settle(Shell::zipWriteFile(4242, QByteArray("abc"))); });
            op("zipCloseFile", [] { return settle(Shell::zipCloseFile(4242)); });
            op("zipCloseArchive", [] { return settle(Shell::zipCloseArchive(4242)); });
            op("zipErrorMessage", [] { return settle(Shell::zipErrorMessage(-102)); });
            op("unzipOpenArchive", [archive] { return settle(Shell::unzipOpenArchive(archive)); });
            op("unzipFileInfo", [] { return settle(Shell::unzipFileInfo(4243)); });
            op("unzipOpenFile", [] { return settle(Shell::unzipOpenFile(4243, QStringLiteral("photo/1"))); });
            op("unzipReadFile", [] { return settle(Shell::unzipReadFile(4243, 65536)); });
            op("unzipCloseFile", [] { return settle(Shell::unzipCloseFile(4243)); });
            op("unzipCloseArchive", [] { return settle(Shell::unzipCloseArchive(4243)); });
            op("nativeOpenWriteFile", [download] { return settle(Shell::nativeOpenWriteFile(download)); });
            op("nativeWriteFileData", [] { return settle(Shell::nativeWriteFileData(4244, QByteArray("xyz"))); });
            op("nativeSetFilePointer", [] { return settle(Shell::nativeSetFilePointer(4244)); });
            op("nativeCloseWriteFile", [] { return settle(Shell::nativeCloseWriteFile(4244)); });
            return m;
        }();
        return ops;
    }

    /// The calls sent since `mark` (by id) that the host has not answered yet.
    int unanswered(quint64 mark) const {
        int n = 0;
        for (auto it = _recorder->calls.upper_bound(mark); it != _recorder->calls.end(); ++it) {
            if (!it->second.reply) ++n;
        }
        return n;
    }
    quint64 lastCallId() const { return _recorder->calls.empty() ? 0 : _recorder->calls.rbegin()->first; }

private slots:
    void initTestCase() {
        QVERIFY(_root.isValid());
        // Dialogs answer as cancelled instead of opening.
        qputenv(host_env::kDialogAnswers, "[null, null, null, null, null, null]");
        // No hosted network here: the hotspot start answers null.
        qunsetenv("CORVINA2_HOSTED_INTERFACE");
        const HostPaths p = paths();
        QVERIFY(makePrivateFolder(p.configFolder()));
        QVERIFY(makePrivateFolder(p.runtimeFolder()));
        _registry = std::make_unique<RegistryStore>(p.registryFile());
        HostServer::Options options;
        options.paths = p;
        options.runnerProgram = QStringLiteral("/bin/true"); // a further window starts and ends at once
        options.productProgram = file(QStringLiteral("pellandor"));
        options.hotspotLibrary = file(QStringLiteral("no-hotspot-library.so"));
        _server = std::make_unique<HostServer>(options, *_registry);
        QString error;
        QVERIFY2(_server->listen(&error), qPrintable(error));

        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        _hostEnd.reset(HostLink::fromDescriptor(pair[0]));
        _windowEnd.reset(HostLink::fromDescriptor(pair[1]));
        QVERIFY(_hostEnd && _windowEnd);
        _server->attachWindow(_hostEnd.get(), WindowFacts{}, true);

        _shim = std::make_unique<WindowShim>(WindowFacts{}, p);
        _runner = std::make_unique<RunnerTransport>(_windowEnd.get(), *_shim);
        _recorder = std::make_unique<RecordingTransport>(*_runner);
        _messenger = std::make_unique<HostMessenger>(*_recorder);
        _window = std::make_unique<QQuickWindow>();
        _page = new PressCounter(_window->contentItem());
        _page->setSize(QSizeF(1000, 660));
        _shim->setWindowProvider([this] { return _window.get(); });
        Shell::reset();
        Shell::setup();
    }

    void cleanupTestCase() {
        Shell::reset();
        _messenger.reset();
        _runner->setReceiver(nullptr);
        _recorder.reset();
        _runner.reset();
        _windowEnd.reset();
        _shim.reset();
        _window.reset();
        _server.reset();
        _hostEnd.reset();
        qunsetenv(host_env::kDialogAnswers);
    }

    void everyOperationIsTakenAsShellSendsIt_data() {
        QTest::addColumn<QString>("op");
        for (const auto &entry : operations()) QTest::newRow(qPrintable(entry.first)) << entry.first;
    }
    void everyOperationIsTakenAsShellSendsIt() {
        QFETCH(QString, op);
        const quint64 mark = lastCallId();
        // A fresh instance state, so that a fact read earlier is asked again.
        Shell::reset();
        Shell::setup();
        test::run(operations().at(op)(), std::chrono::seconds(20));
        QVERIFY2(lastCallId() > mark, "the operation sent nothing");
        // Calls the application does not wait for are answered all the same.
        QTRY_COMPARE_WITH_TIMEOUT(unanswered(mark), 0, 10000);
        for (auto it = _recorder->calls.upper_bound(mark); it != _recorder->calls.end(); ++it) {
            const HostReply &reply = *it->second.reply;
            QVERIFY2(!disagrees(reply), qPrintable(QStringLiteral("%1 %2 was answered: %3")
                                                       .arg(it->second.method, it->second.argument.toDiagnosticNotation(),
                                                            describe(reply))));
        }
    }

    void everyHostMethodHasAnOperation() {
        // Each method Shell sends was among the calls above (facts and the
        // set-up's own calls included), so the table leaves none out.
        QSet<QString> sent;
        for (const auto &entry : _recorder->calls) sent.insert(entry.second.method);
        for (const char *method :
             {"promotionChannel", "releaseChannel", "nation", "computerName", "screenWidth", "screenHeight",
              "deviceCategory", "appVersion", "osVersion", "supportWifiDirect", "path", "didFinishLaunching",
              "showWindow", "createWindow", "setMinTrackSize", "setHitTestArea", "syscommand", "execute",
              "showOpenFileDialog", "showBrowseFolderDialog", "specialFolderPath", "repairBrowserExtension",
              "ipAddress", "connectedWlanNetworkSSID", "startWifi", "regReadKey", "regWriteKey", "regDeleteKey",
              "registerCallback", "invokeCallback", "zipOpenArchive", "zipOpenFile", "zipWriteFile", "zipCloseFile",
              "zipCloseArchive", "zipErrorMessage", "unzipOpenArchive", "unzipFileInfo", "unzipOpenFile",
              "unzipReadFile", "unzipCloseFile", "unzipCloseArchive", "nativeOpenWriteFile", "nativeWriteFileData",
              "nativeSetFilePointer", "nativeCloseWriteFile"}) {
            QVERIFY2(sent.contains(QString::fromLatin1(method)), method);
        }
    }

    void theTitleBarsAreasReachTheWindow_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("caption");
        QTest::newRow("the close button") << QPointF(1000 - 37 + 10, 20) << false;
        QTest::newRow("the first button") << QPointF(1000 - 239 + 5, 10) << false;
        QTest::newRow("between two buttons") << QPointF(1000 - 199 + 2, 10) << true;
        QTest::newRow("the bar's left end") << QPointF(1, 1) << true;
        QTest::newRow("the middle of the bar") << QPointF(400, 20) << true;
        QTest::newRow("the page below the bar") << QPointF(400, 300) << false;
    }
    void theTitleBarsAreasReachTheWindow() {
        QFETCH(QPointF, point);
        QFETCH(bool, caption);
        Shell::showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        _window->resize(1000, 660);
        const quint64 mark = lastCallId();
        Shell::setHitTestArea(mainWindowBar());
        QTRY_COMPARE_WITH_TIMEOUT(unanswered(mark), 0, 10000);
        const HostReply reply = *_recorder->calls.at(mark + 1).reply;
        QVERIFY2(reply.kind == HostReply::Kind::Success, qPrintable(describe(reply)));
        // The host reads an area's code as its position in the application's enumeration.
        QCOMPARE(_shim->window().hitTestAreas().size(), 6);
        const int expected = int(caption ? PlatformWindowsHitTestCode::HTCAPTION : PlatformWindowsHitTestCode::HTCLIENT);
        QCOMPARE(hitTest(_shim->window().hitTestAreas(), point, QSizeF(_window->size())), expected);

        QSignalSpy moves(&_shim->window(), &WindowController::moveRequested);
        const int pressesBefore = _page->presses;
        QTest::mouseClick(_window.get(), Qt::LeftButton, {}, point.toPoint());
        QCOMPARE(moves.size(), caption ? 1 : 0);
        QCOMPARE(_page->presses - pressesBefore, caption ? 0 : 1);
    }

    void theWindowsSizeReachesShell() {
        Shell::showWindow();
        _window->resize(1100, 700);
        QTRY_COMPARE_WITH_TIMEOUT(Shell::windowSize(), QSizeF(1100, 700), 10000);
        _window->resize(1000, 660);
        QTRY_COMPARE_WITH_TIMEOUT(Shell::windowSize(), QSizeF(1000, 660), 10000);
    }

    void aRelayedCallbackReachesItsHandler() {
        std::optional<std::pair<QString, QString>> saved;
        Shell::registerCallback(QStringLiteral("Settings.onSave"),
                                MethodChannelMapper::handler<QString, QString>(
                                    [&saved](QString ssid, QString passphrase) { saved.emplace(ssid, passphrase); }));
        Shell::invokeCallback(QStringLiteral("Settings.onSave"), QCborArray{QStringLiteral("E-ssid"), QStringLiteral("pass")});
        QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 10000);
        QCOMPARE(saved->first, QStringLiteral("E-ssid"));
        QCOMPARE(saved->second, QStringLiteral("pass"));
        for (const auto &entry : _recorder->hostCalls) {
            if (entry.second.method != QLatin1String("Settings.onSave")) continue;
            QVERIFY(entry.second.answer);
            QCOMPARE(int(entry.second.answer->kind), int(HostReply::Kind::Success));
        }
    }

    void aSecondStartIsTakenByTheApplication() {
        QCborMap start = host_ipc::makeControl(QStringLiteral("start"));
        start.insert(QStringLiteral("words"), QCborArray{QStringLiteral("--hello")});
        std::optional<QCborMap> ack;
        std::atomic<bool> done{false};
        const QString socket = paths().controlSocket();
        // A second start asks from a thread of its own, as the launcher does.
        std::thread second([&] {
            ack = host_ipc::blockingRequest(socket, start, std::chrono::seconds(10));
            done = true;
        });
        const bool finished = QTest::qWaitFor([&done] { return done.load(); }, 15000);
        second.join();
        QVERIFY(finished);
        QVERIFY(ack);
        QCOMPARE(ack->value(QStringLiteral("ok")), QCborValue(true));
        std::optional<HostReply> answer;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (const auto &entry : _recorder->hostCalls) {
                                         if (entry.second.method == QLatin1String("alreadyRunning") && entry.second.answer)
                                             answer = entry.second.answer;
                                     }
                                     return answer.has_value();
                                 }()),
                                 10000);
        QVERIFY2(answer->kind == HostReply::Kind::Success, qPrintable(describe(*answer)));
    }
};

QTEST_MAIN(ShellThroughHostTest)
#include "test_shell_through_host.moc"
