#include "host/process/host_server.h"

#include "host/common/call_arguments.h"
#include "host/process/host_hotspot.h"
#include "host/ipc/host_link.h"
#include "host/ipc/host_message.h"
#include "host/registry/registry_store.h"
#include "host/common/host_channels.h"

#include <QCborArray>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kCloseGraceMs = 3000;
constexpr int kMaxSide = 16384;

} // namespace

HostServer::HostServer(Options options, RegistryStore &registry, QObject *parent)
    : QObject(parent), _options(std::move(options)), _registry(registry),
      _hotspot(new HostHotspot(_options.hotspotLibrary, this)) {}

HostServer::~HostServer() {
    _hotspot->close();
    for (auto &entry : _windows) {
        if (QProcess *p = entry.second->process) {
            p->disconnect(this);
            p->kill();
            p->waitForFinished(2000);
        }
    }
}

bool HostServer::listen(QString *error) {
    _control = new QLocalServer(this);
    _control->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the instance lock, so a socket file left here is a dead run's.
    QLocalServer::removeServer(_options.paths.controlSocket());
    if (!_control->listen(_options.paths.controlSocket())) {
        if (error) *error = _control->errorString();
        return false;
    }
    connect(_control, &QLocalServer::newConnection, this, &HostServer::onControlConnection);
    return true;
}

bool HostServer::openMainWindow() {
    return spawn(WindowFacts{}, {}, true);
}

HostServer::Window *HostServer::mainWindow() {
    for (auto &entry : _windows) {
        if (entry.second->isMain) return entry.second.get();
    }
    return nullptr;
}

HostServer::Window *HostServer::windowNamed(const QString &name) {
    for (auto &entry : _windows) {
        if (!entry.second->isMain && entry.second->facts.name == name) return entry.second.get();
    }
    return nullptr;
}

void HostServer::attachWindow(HostLink *link, const WindowFacts &facts, bool isMain) {
    auto window = std::make_unique<Window>();
    window->id = _nextWindowId++;
    window->isMain = isMain;
    window->facts = facts;
    window->link = link;
    window->attached = true;
    const int id = window->id;
    connect(link, &HostLink::messageReceived, this, [this, id](const QCborMap &m) { onWindowMessage(id, m); });
    connect(link, &HostLink::closed, this, [this, id] { windowEnded(id, 0); });
    _windows.emplace(id, std::move(window));
}

bool HostServer::spawn(const WindowFacts &facts, const QStringList &words, bool isMain) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        qWarning().noquote() << "HostServer: no socket pair for a window";
        return false;
    }
    const int childEnd = pair[1];

    auto window = std::make_unique<Window>();
    window->id = _nextWindowId++;
    window->isMain = isMain;
    window->facts = facts;
    window->words = words;

    auto *process = new QProcess(this);
    process->setProgram(_options.runnerProgram);
    process->setArguments(words);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(host_env::kHostFd), QString::number(childEnd));
    env.insert(QString::fromLatin1(host_env::kWindowFacts), QString::fromUtf8(facts.toJson()));
    if (!_options.productProgram.isEmpty()) env.insert(QString::fromLatin1(host_env::kProgram), _options.productProgram);
    if (const auto root = _options.paths.sandboxRoot()) env.insert(QString::fromLatin1(host_env::kSandbox), *root);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([childEnd] {
        // Only this child gets its end of the pair; and it ends with the host.
        const int flags = ::fcntl(childEnd, F_GETFD);
        ::fcntl(childEnd, F_SETFD, flags & ~FD_CLOEXEC);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });

    HostLink *link = HostLink::fromDescriptor(pair[0], this);
    if (!link) {
        ::close(childEnd);
        delete process;
        return false;
    }
    const int id = window->id;
    connect(link, &HostLink::messageReceived, this, [this, id](const QCborMap &m) { onWindowMessage(id, m); });
    window->process = process;
    window->link = link;
    // In the table before the process can end, so its end is always seen.
    _windows.emplace(id, std::move(window));

    connect(process, &QProcess::finished, this, [this, id](int exitCode, QProcess::ExitStatus status) {
        windowEnded(id, status == QProcess::NormalExit ? exitCode : 1);
    });
    connect(process, &QProcess::errorOccurred, this, [this, id](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qWarning().noquote() << "HostServer: the window runner did not start:" << _options.runnerProgram;
            windowEnded(id, 1);
        }
    });
    process->start();
    ::close(childEnd); // the child has its copy now
    return true;
}

void HostServer::onWindowMessage(int windowId, const QCborMap &message) {
    const auto it = _windows.find(windowId);
    if (it == _windows.end()) return;
    Window &window = *it->second;
    if (host_ipc::readReply(message)) {
        return; // the answer to a relayed call: the invoking window waits for nothing
    }
    const std::optional<host_ipc::CallMessage> call = host_ipc::readCall(message);
    if (!call) return;
    if (call->channel == host_channels::kShell && call->method == QLatin1String("startWifi")) {
        // Answered when the hotspot has started (or failed to); other calls
        // of the window are answered meanwhile.
        const quint64 callId = call->id;
        _hotspot->startWifi(call->argument,
                            [this, windowId, callId](const HostReply &reply) { sendReply(windowId, callId, reply); });
        return;
    }
    const HostReply reply = call->channel == host_channels::kShell ? answer(window, call->method, call->argument)
                                                                    : HostReply::notImplemented();
    if (window.link) window.link->send(host_ipc::makeReply(call->id, reply));
}

HostReply HostServer::answer(Window &window, const QString &method, const QCborValue &argument) {
    const CallArguments args(argument);
    if (!args.isList()) return notAList();

    if (method == QLatin1String("regReadKey")) {
        const auto key = args.text(0);
        const auto name = args.text(1);
        if (!key || !name) return invalidArguments(method, QStringLiteral("[key, value name, flag]"));
        const auto value = _registry.read(*key, *name);
        return HostReply::success(value ? value->data : QCborValue(nullptr));
    }
    if (method == QLatin1String("regWriteKey")) {
        const auto key = args.text(0);
        const auto name = args.text(1);
        if (!key || !name || args.size() < 3) return invalidArguments(method, QStringLiteral("[key, value name, data, flag]"));
        return HostReply::success(_registry.write(*key, *name, args.at(2)));
    }
    if (method == QLatin1String("regDeleteKey")) {
        const auto key = args.text(0);
        const auto name = args.text(1);
        if (!key || !name) return invalidArguments(method, QStringLiteral("[key, value name, flag]"));
        return HostReply::success(_registry.remove(*key, *name));
    }
    if (method == QLatin1String("registerCallback")) {
        const auto name = args.text(0);
        if (!name) return invalidArguments(method, QStringLiteral("[name, name]"));
        if (!window.callbacks.contains(*name)) window.callbacks.append(*name);
        return HostReply::success();
    }
    if (method == QLatin1String("invokeCallback")) {
        const auto name = args.text(0);
        const QCborValue list = args.at(1);
        if (!name || !list.isArray()) return invalidArguments(method, QStringLiteral("[name, list of arguments]"));
        relay(*name, list.toArray());
        return HostReply::success();
    }
    if (method == QLatin1String("createWindow")) {
        return createWindow(argument);
    }
    if (method == QLatin1String("didFinishLaunching")) {
        window.launched = true;
        return HostReply::success();
    }
    return HostReply::notImplemented();
}

HostReply HostServer::createWindow(const QCborValue &argument) {
    const CallArguments args(argument);
    const auto name = args.text(0);
    const auto title = args.text(1);
    const auto width = args.number(4);
    const auto height = args.number(5);
    const QCborValue topMost = args.at(7);
    const auto words = args.texts(8);
    if (!name || !title || !width || !height || !(topMost.isBool() || topMost.isNull()) || !words) {
        return invalidArguments(QStringLiteral("createWindow"),
                                QStringLiteral("[name, title, null, null, width, height, flag, top-most flag, "
                                               "list of words]"));
    }
    if (*width < 1 || *height < 1 || *width > kMaxSide || *height > kMaxSide || name->isEmpty()) {
        return HostReply::success(false);
    }
    if (_ending) return HostReply::success(false);
    if (Window *open = windowNamed(*name)) {
        // One window per name: asking again brings it to the front.
        if (open->link) open->link->send(host_ipc::makeControl(QStringLiteral("raise")));
        return HostReply::success(true);
    }
    if (int(_windows.size()) >= _options.maxWindows) return HostReply::success(false);
    WindowFacts facts;
    facts.name = *name;
    facts.title = *title;
    facts.width = int(*width);
    facts.height = int(*height);
    facts.topMost = topMost.toBool(false);
    return HostReply::success(spawn(facts, *words, false));
}

void HostServer::sendReply(int windowId, quint64 callId, const HostReply &reply) {
    // The window may have ended while its answer was being made.
    const auto it = _windows.find(windowId);
    if (it != _windows.end() && it->second->link) it->second->link->send(host_ipc::makeReply(callId, reply));
}

void HostServer::callWindow(Window &window, const QString &method, const QCborValue &argument) {
    if (!window.link) return;
    window.link->send(host_ipc::makeCall(window.nextCallId++, host_channels::kShell, method, argument));
}

void HostServer::relay(const QString &name, const QCborArray &arguments) {
    // Every window that registered the name gets the call; the arguments
    // travel as given and are never logged.
    for (auto &entry : _windows) {
        if (entry.second->callbacks.contains(name)) callWindow(*entry.second, name, arguments);
    }
}

void HostServer::windowEnded(int windowId, int exitCode) {
    const auto it = _windows.find(windowId);
    if (it == _windows.end()) return;
    std::unique_ptr<Window> window = std::move(it->second);
    _windows.erase(it);
    if (window->link && !window->attached) window->link->deleteLater();
    if (window->link && window->attached) window->link->disconnect(this);
    if (window->process) window->process->deleteLater();
    if (window->isMain && !_ending) {
        // The product ends with its main window.
        endAll(exitCode, kCloseGraceMs, false);
    }
    finishIfDone();
}

void HostServer::quit(bool force, int graceMs) {
    if (_ending && !force) return;
    endAll(0, graceMs, force);
}

void HostServer::endAll(int exitCode, int graceMs, bool force) {
    if (!_ending) _exitCode = exitCode;
    _ending = true;
    for (auto &entry : _windows) {
        Window &w = *entry.second;
        if (force) {
            if (w.process) w.process->kill();
        } else if (w.link) {
            w.link->send(host_ipc::makeControl(QStringLiteral("close")));
        }
    }
    if (!force) {
        QTimer::singleShot(qMax(0, graceMs), this, [this] {
            for (auto &entry : _windows) {
                if (entry.second->process) entry.second->process->kill();
            }
        });
    }
    QMetaObject::invokeMethod(this, &HostServer::finishIfDone, Qt::QueuedConnection);
}

void HostServer::finishIfDone() {
    if (_ending && _windows.empty() && !_finished) {
        _finished = true;
        // The hotspot is the PC's and ends with the product.
        _hotspot->close();
        emit finished(_exitCode);
    }
}

void HostServer::onControlConnection() {
    while (QLocalSocket *socket = _control->nextPendingConnection()) {
        auto *link = new HostLink(socket, this);
        connect(link, &HostLink::messageReceived, this, [this, link](const QCborMap &m) { onControlMessage(link, m); });
        connect(link, &HostLink::closed, link, &QObject::deleteLater);
        // A client that never says anything is not kept.
        QTimer::singleShot(10000, link, [link] { link->close(); });
    }
}

void HostServer::onControlMessage(HostLink *link, const QCborMap &message) {
    const QString type = host_ipc::typeOf(message);
    bool ok = false;
    if (type == QLatin1String("start")) {
        // A second start: its words go to the main window, which comes forward.
        if (Window *main = mainWindow(); main && !_ending) {
            QStringList words;
            for (const QCborValue &w : message.value(QStringLiteral("words")).toArray()) words.append(w.toString());
            QCborArray argument; // one element, the list of words
            argument.append(QCborArray::fromStringList(words));
            callWindow(*main, QStringLiteral("alreadyRunning"), argument);
            ok = true;
        }
    } else if (type == QLatin1String("raise")) {
        if (Window *main = mainWindow(); main && main->link && !_ending) {
            main->link->send(host_ipc::makeControl(QStringLiteral("raise")));
            ok = true;
        }
    } else if (type == QLatin1String("quit")) {
        const bool force = message.value(QStringLiteral("force")).toBool(false);
        const qint64 ms = message.value(QStringLiteral("ms")).toInteger(kCloseGraceMs);
        QMetaObject::invokeMethod(
            this, [this, force, ms] { quit(force, int(std::clamp<qint64>(ms, 0, 60000))); }, Qt::QueuedConnection);
        ok = true;
    }
    QCborMap fields;
    fields.insert(QStringLiteral("ok"), ok);
    link->send(host_ipc::makeControl(QStringLiteral("ack"), fields));
}
