// The development host library, the Linux stand-in of the native host
// library that the launcher loads: it exports `launch`, whose HostApp starts
// the host process (beside this library) and through it the main window.
//
//   Start       starts the host process with the launcher's words; a thread
//               waits for it and, when it has ended (the main window's
//               process ended and the secondary windows were ended), calls
//               the launcher's quit function.
//   Finish      waits for that and gives the host process's exit code.
//   Kill        "/kill" (force false) asks a running product to quit and
//               waits up to the given milliseconds for it to end; "/KILL"
//               (force true) ends its windows at once and, if the product
//               does not answer, kills its host process. True when no
//               product runs afterwards.
//   RunSwitchR  "/R" brings the running product's main window to the front;
//               false when no product is running.
#include "host/common/host_environment.h"
#include "host/ipc/blocking_request.h"
#include "host/ipc/host_message.h"
#include "host/process/instance_lock.h"
#include "launcher/host_app.h"

#include <QByteArray>
#include <QCborMap>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

QString libraryFolder() {
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void *>(&libraryFolder), &info) == 0 || !info.dli_fname) return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

QString programPath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

// The launcher's own words (the command line after the program's name).
QStringList launcherWords() {
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> parts = file.readAll().split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    QStringList words;
    for (qsizetype i = 1; i < parts.size(); ++i) words.append(QString::fromLocal8Bit(parts.at(i)));
    return words;
}

void postQuit(int code) {
    // The launcher exports it from its program (not from a library).
    using Quit = PostQuitMessageFunction;
    if (auto quit = reinterpret_cast<Quit>(::dlsym(RTLD_DEFAULT, kPostQuitMessageName))) quit(code);
}

bool waitUntilEnded(const HostPaths &paths, Clock::time_point end) {
    while (Clock::now() < end) {
        if (!InstanceLock::isHeld(paths.lockFile())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !InstanceLock::isHeld(paths.lockFile());
}

class DevelopmentHost final : public HostApp {
public:
    void Reserved0() override {}
    void Reserved3() override {}
    void Reserved4() override {}

    bool Start() override {
        std::lock_guard lock(_mutex);
        if (_started) return false;
        const QByteArray program = QFile::encodeName(libraryFolder() + QStringLiteral("/pellandor-host"));
        std::vector<QByteArray> args{program};
        for (const QString &w : launcherWords()) args.push_back(w.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        // The product's program, for the "path" fact and auto-start.
        ::setenv(host_env::kProgram, QFile::encodeName(programPath()).constData(), 1);
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ) != 0) {
            _exitCode = 1;
            return false;
        }
        _started = true;
        _waiter = std::thread([this, pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            postQuit(_exitCode);
        });
        return true;
    }

    std::int32_t Finish() override {
        std::lock_guard lock(_mutex);
        if (_waiter.joinable()) _waiter.join();
        return _exitCode;
    }

    bool RunSwitchR() override {
        const HostPaths paths = HostPaths::fromEnvironment();
        const auto answer = host_ipc::blockingRequest(
            paths.controlSocket(), host_ipc::makeControl(QStringLiteral("raise")), std::chrono::seconds(3));
        return answer && answer->value(QStringLiteral("ok")).toBool();
    }

    bool Kill(bool force, std::uint32_t value) override {
        const HostPaths paths = HostPaths::fromEnvironment();
        if (!InstanceLock::isHeld(paths.lockFile())) return true; // nothing runs
        const auto ms = std::chrono::milliseconds(value);
        QCborMap fields;
        fields.insert(QStringLiteral("force"), force);
        fields.insert(QStringLiteral("ms"), qint64(value));
        const auto answer = host_ipc::blockingRequest(
            paths.controlSocket(), host_ipc::makeControl(QStringLiteral("quit"), fields), std::chrono::seconds(3));
        const bool asked = answer && answer->value(QStringLiteral("ok")).toBool();
        // The product has the given time to end; its windows a moment more.
        const Clock::time_point end = Clock::now() + (asked ? ms + std::chrono::seconds(2) : std::chrono::seconds(0));
        if (waitUntilEnded(paths, end)) return true;
        if (!force) return false;
        // It does not answer: end its host process (the windows follow, as
        // their connection closes and their parent is gone).
        if (const std::optional<qint64> pid = InstanceLock::holder(paths.lockFile())) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(*pid));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "pellandor-host") {
                ::kill(pid_t(*pid), SIGKILL);
            }
        }
        return waitUntilEnded(paths, Clock::now() + std::chrono::seconds(3));
    }

private:
    std::mutex _mutex;
    bool _started = false;
    std::thread _waiter;
    std::atomic<int> _exitCode{0};
};

} // namespace

extern "C" __attribute__((visibility("default"))) HostApp *launch() {
    // Never released: the launcher keeps it for the life of the process.
    static DevelopmentHost *host = new DevelopmentHost;
    return host;
}

static_assert(std::is_same_v<decltype(&launch), HostLaunchFunction>);
