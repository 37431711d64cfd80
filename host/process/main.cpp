// The host process of the development host. Started by the host library
// (the launcher's `launch`) with the launcher's command-line words; exits
// with the main window's exit code once every window has ended.
//
// A second start while the product runs hands its words to the running one
// ("alreadyRunning" reaches the main window, which comes forward) and ends.
#include "host/common/host_environment.h"
#include "host/ipc/blocking_request.h"
#include "host/ipc/host_message.h"
#include "host/process/host_server.h"
#include "host/process/installation_settings.h"
#include "host/process/instance_lock.h"
#include "host/registry/registry_store.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Hands the words to the running product; true when it took them.
bool forwardToRunningProduct(const HostPaths &paths, const QStringList &words) {
    QCborMap fields;
    fields.insert(QStringLiteral("words"), QCborArray::fromStringList(words));
    const QCborMap message = host_ipc::makeControl(QStringLiteral("start"), fields);
    // The running product may have taken the lock a moment ago and not yet
    // opened its socket: try for a few seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (const auto answer = host_ipc::blockingRequest(paths.controlSocket(), message, std::chrono::seconds(2))) {
            return answer->value(QStringLiteral("ok")).toBool();
        }
        if (!InstanceLock::isHeld(paths.lockFile())) return false;
        QThread::msleep(100);
    }
    return false;
}

QString runnerProgram() {
    const QString configured = qEnvironmentVariable(host_env::kRunnerProgram);
    if (!configured.isEmpty()) return configured;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pellandor-window");
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList words = app.arguments().mid(1);
    const HostPaths paths = HostPaths::fromEnvironment();

    if (!makePrivateFolder(paths.runtimeFolder()) || !makePrivateFolder(paths.configFolder())) {
        qCritical().noquote() << "pellandor-host: cannot make the private folders" << paths.runtimeFolder()
                              << paths.configFolder();
        return 1;
    }

    InstanceLock lock(paths.lockFile());
    if (!lock.tryAcquire()) {
        if (forwardToRunningProduct(paths, words)) {
            qInfo().noquote() << "pellandor-host: the product is already running; it was brought forward";
            return 0;
        }
        qCritical().noquote() << "pellandor-host: another start holds the lock but does not answer";
        return 1;
    }

    if (const std::optional<QString> localAppData = paths.specialFolder(28)) {
        installation_settings::ensure(*localAppData);
    }

    RegistryStore registry(paths.registryFile());
    registry.load();

    HostServer::Options options;
    options.paths = paths;
    options.runnerProgram = runnerProgram();
    options.productProgram = qEnvironmentVariable(host_env::kProgram);
    // Beside the host's own program, as the native host finds corvina2.dll.
    options.hotspotLibrary = QCoreApplication::applicationDirPath() + QStringLiteral("/libcorvina2.so");
    HostServer server(options, registry);
    QString error;
    if (!server.listen(&error)) {
        qCritical().noquote() << "pellandor-host: cannot open the control socket:" << error;
        return 1;
    }

    // SIGTERM and SIGINT end the product as "/kill" does.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &server, [&server] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            server.quit(false, 3000);
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    int exitCode = 0;
    QObject::connect(&server, &HostServer::finished, &app, [&exitCode](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    });
    if (!server.openMainWindow()) {
        qCritical().noquote() << "pellandor-host: the main window could not be started";
        return 1;
    }
    app.exec();
    return exitCode;
}
