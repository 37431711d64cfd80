// A network namespace of the test's own, for tests that start the product
// (or a part of it) that binds the product's fixed ports (TCP 55283, UDP
// 55526, TCP 8888 and 2022, UDP 67): ctest runs tests side by side, and a
// developer may have the real product running, so such a test must never
// bind them in the machine's namespace.
//
// Use: call test::OwnNetwork::enter() from the test class's
//     static void initMain() { test::OwnNetwork::enter(); }
// (QtTest calls it before the application object and any thread exist), and
// begin initTestCase() with
//     if (!test::OwnNetwork::entered()) QSKIP(qPrintable(test::OwnNetwork::failure()));
// Every process the test starts afterwards (the launcher, the host, the
// windows, a phone simulator) inherits the namespace: it has only its own
// loopback, which is up. Traffic to the machine's other interfaces is not
// possible from there; tests that need a second party make their own
// namespaces and veth pairs (tests/corvina2/netns_support.h).
//
// As root (as CI runs) this is a plain new network namespace. Otherwise it
// is a new user namespace that maps only the test's own user and group, with
// a network namespace inside it; where the system allows neither, the test
// is skipped with the reason.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test {

class OwnNetwork {
public:
    /// Moves this process into a network namespace of its own with its
    /// loopback up. Call once, while the process has a single thread.
    static void enter() {
        State &s = state();
        if (s.tried) return;
        s.tried = true;
        s.outer = namespaceOf(QStringLiteral("self"));
        if (::geteuid() == 0) {
            if (::unshare(CLONE_NEWNET) != 0) {
                s.failure = QStringLiteral("cannot make a network namespace of its own: ") + errorText();
                return;
            }
        } else {
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
                s.failure = QStringLiteral("needs root or unprivileged user namespaces to make a network namespace "
                                           "of its own (it starts the product, which binds fixed ports): ") +
                            errorText();
                return;
            }
            if (!write("/proc/self/setgroups", "deny") ||
                !write("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") ||
                !write("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1")) {
                s.failure = QStringLiteral("cannot map the test's user into its user namespace: ") + errorText();
                return;
            }
        }
        if (!loopbackUp()) {
            s.failure = QStringLiteral("cannot bring up the loopback of its network namespace: ") + errorText();
            return;
        }
        s.inner = namespaceOf(QStringLiteral("self"));
        if (s.inner.isEmpty() || s.inner == s.outer) {
            s.failure = QStringLiteral("the network namespace did not change");
            return;
        }
        s.entered = true;
    }

    static bool entered() { return state().entered; }
    /// Why enter() did not succeed; "enter() was not called" before it ran.
    static QString failure() {
        const State &s = state();
        return s.tried ? s.failure : QStringLiteral("test::OwnNetwork::enter() was not called from initMain()");
    }
    /// The network namespace the test started in, and its own, as the
    /// kernel names them ("net:[4026531840]").
    static QString outerNamespace() { return state().outer; }
    static QString ownNamespace() { return state().inner; }

    /// The network namespace of a process ("self" or a process id); empty
    /// when it cannot be read.
    static QString namespaceOf(const QString &process) {
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/ns/net").arg(process));
        char target[128] = {};
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        return n > 0 ? QString::fromLatin1(target, int(n)) : QString();
    }

private:
    struct State {
        bool tried = false;
        bool entered = false;
        QString failure;
        QString outer;
        QString inner;
    };
    static State &state() {
        static State s;
        return s;
    }

    static QString errorText() { return QString::fromLocal8Bit(std::strerror(errno)); }

    static bool write(const char *path, const QByteArray &text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return ok;
    }

    static bool loopbackUp() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        if (ok && !(request.ifr_flags & IFF_UP)) {
            request.ifr_flags = short(request.ifr_flags | IFF_UP);
            ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        }
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return ok;
    }
};

} // namespace test
