// The window runner: one process per window of the product. It makes the
// Qt application object, connects to the host process through the socket it
// inherited (named in PELLANDOR_HOST_FD, never on the command line), and runs
// one window instance of the application with the words it was started with.
#include "app/main/window_instance.h"
#include "host/common/host_environment.h"
#include "host/ipc/host_link.h"
#include "host/runner/runner_transport.h"
#include "host/runner/test_driver_hook.h"
#include "host/shim/window_shim.h"

#include <QApplication>
#include <QCborArray>
#include <QDebug>
#include <QTimer>

#include <fcntl.h>

namespace {

// Takes the inherited descriptor and hides it from whatever this process
// starts in turn (the desktop opener, for one).
int takeHostDescriptor() {
    const QByteArray value = qgetenv(host_env::kHostFd);
    qunsetenv(host_env::kHostFd);
    bool ok = false;
    const int fd = value.toInt(&ok);
    if (!ok || fd < 3) return -1;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return -1;
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return fd;
}

} // namespace

int main(int argc, char **argv) {
    const int hostFd = takeHostDescriptor();
    const WindowFacts facts = WindowFacts::fromJson(qgetenv(host_env::kWindowFacts));

    // A QApplication (a QGuiApplication with widgets) so that the host's
    // file dialogs can be shown; the instance itself needs only the Gui part.
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    const QStringList words = app.arguments().mid(1);

    HostLink *link = hostFd >= 0 ? HostLink::fromDescriptor(hostFd, &app) : nullptr;
    if (!link) {
        qWarning().noquote() << "pellandor-window: no connection to the host process; shared services are unavailable";
    }

    WindowShim shim(facts, HostPaths::fromEnvironment());
    RunnerTransport transport(link, shim);
    WindowInstance instance(transport);
    shim.setWindowProvider([&instance] { return instance.window(); });

    QObject::connect(&instance, &WindowInstance::failed, &app, [] { QCoreApplication::exit(1); });
    QObject::connect(&transport, &RunnerTransport::closeRequested, &app, [] { QCoreApplication::quit(); });
    QObject::connect(&transport, &RunnerTransport::hostClosed, &app, [] {
        // Without the host the window is orphaned: the product has ended.
        QCoreApplication::exit(0);
    });

    TestDriverHook *hook =
        TestDriverHook::fromEnvironment(facts.name, words, [&instance] { return instance.window(); }, &app);
    if (hook) {
        QObject::connect(&instance, &WindowInstance::started, hook, [hook] { hook->sendEvent(QStringLiteral("started")); });
        QObject::connect(&transport, &RunnerTransport::alreadyRunning, hook, [hook](const QStringList &w) {
            QCborMap fields;
            fields.insert(QStringLiteral("words"), QCborArray::fromStringList(w));
            hook->sendEvent(QStringLiteral("alreadyRunning"), fields);
        });
    }

    QTimer::singleShot(0, &instance, [&instance, words] { instance.start(words); });
    const int code = app.exec();
    delete hook;
    return code;
}
