// The test's end of the runner's test hook (host/runner/test_driver_hook.h):
// a local server every window process connects to when PELLANDOR_TEST_DRIVER
// names it, the windows heard of so far, and waits on what they report. Every
// wait has a deadline and hands back what it found (null or nothing when the
// deadline passed), so the test decides what a miss means.
#pragma once

#include "tests/corvina2/netns_support.h"

#include <QCborMap>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class HostLink;

class DriverFixture : public QObject {
public:
    static constexpr int kStartMs = 60000;   // a window process up and its page shown (sanitizer builds are slow)
    static constexpr int kCommandMs = 20000; // one command through a window (the application's 4 s retry included)

    /// One window process, as its connection reported it.
    struct Window {
        QPointer<HostLink> link;
        qint64 pid = 0;
        QString name;
        QStringList words;
        QList<QCborMap> events;
        std::map<qint64, QCborMap> results;
        bool ended = false;
    };

    explicit DriverFixture(QObject *parent = nullptr);

    /// Listens on a socket at that path; the windows are told its full name.
    bool listen(const QString &path);
    QString serverName() const { return _server.fullServerName(); }

    /// Every window that connected, in order, ended ones included.
    qsizetype windowCount() const { return qsizetype(_windows.size()); }
    /// The ids of every window process that said hello.
    const QSet<qint64> &pids() const { return _pids; }

    /// The newest window of that name that is still running and has started.
    Window *waitWindow(const QString &name, int deadlineMs = kStartMs);
    static bool hasEvent(const Window &w, const QString &event);
    /// The first event of that name the window reported.
    std::optional<QCborMap> waitEvent(Window *w, const QString &event, int deadlineMs = kCommandMs);
    /// Sends a command and waits for its result; {ok: false, error: "no answer"}
    /// when none came before the deadline or the window ended.
    QCborMap command(Window *w, const QString &name, QCborMap fields = {}, int deadlineMs = kCommandMs);

private:
    void onConnection();

    QLocalServer _server;
    std::vector<std::unique_ptr<Window>> _windows;
    QSet<qint64> _pids;
    qint64 _nextCommand = 1;
};

/// The product installed in a temporary folder as scripts/run.sh lays it out
/// (the launcher beside a version folder with the host library, its programs
/// and the hotspot library) and started through its launcher inside the "PC"
/// namespace of a namespace pair; the "phone" namespace at the other end of
/// the veth pair takes its address from the product's hotspot and runs the
/// phone simulator. Needs root. Everything it started is killed, and the
/// namespaces removed, when it goes (also after a failure).
class ProductFixture : public QObject {
public:
    /// One start of the product and everything it printed.
    struct Product {
        std::unique_ptr<QProcess> process;
        QByteArray output;
    };

    explicit ProductFixture(QObject *parent = nullptr);
    ~ProductFixture() override;

    /// Why the tests cannot run on this machine (not root, no "ip netns", no
    /// busybox), or empty.
    static QString unavailable();
    /// The installation (with the hotspot pass phrase an installer leaves,
    /// unless empty), the namespaces (`tag`, the PC's address on a /24), the
    /// phone's DHCP script (`configureLease`: it also puts the address on the
    /// phone's interface) and the driver's socket. Empty, or what failed.
    QString setUp(const QString &tag, const QString &pcAddress, const QString &passphrase, bool configureLease);

    QString path(const QString &name) const { return _root.filePath(name); }
    QString sandbox() const { return path(QStringLiteral("sandbox")); }
    QString dataFolder() const { return sandbox() + QStringLiteral("/AppData/Local/Pellandor Team/Pellandor"); }
    DriverFixture &driver() { return _driver; }
    const netns::NamespacePair &namespaces() const { return _ns; }

    /// What every start gets: offscreen, the sandbox, the driver and, when
    /// asked, the PC's veth end as the hosted network.
    QProcessEnvironment environment(bool withHostedInterface) const;
    /// Starts the launcher inside the PC's namespace (`ip netns exec` becomes
    /// the launcher, so everything it starts lives there).
    Product *launch(const QProcessEnvironment &environment);
    static bool ended(Product *product, int deadlineMs);
    /// Every start so far, oldest first.
    const std::vector<std::unique_ptr<Product>> &products() const { return _products; }

    qint64 hostPid() const;
    static bool processGone(qint64 pid);
    void killEverything();
    void removeNamespaces() { _ns.remove(); }

    /// The phone's DHCP client: the lease's fields, or none (`output` says why).
    std::optional<QMap<QString, QString>> phoneLease(QByteArray *output);
    /// The phone simulator in the phone's namespace (owned here, killed at the end).
    QProcess *startPhone(const QStringList &arguments);

    /// The value of a window command that answered ok, else an empty map.
    QCborMap value(DriverFixture::Window *w, const QString &command, QCborMap fields = {});
    QCborMap geometry(DriverFixture::Window *w, const QString &item);
    /// Saves the window's picture under the test's artifacts (HOST_E2E_ARTIFACTS,
    /// else the temporary folder); the file, or empty when it failed.
    QString screenshot(DriverFixture::Window *w, const QString &name);

private:
    netns::NamespacePair _ns; // server side: the PC; client side: the phone
    QTemporaryDir _root;
    QString _launcher;
    DriverFixture _driver;
    std::vector<std::unique_ptr<Product>> _products;
    std::vector<std::unique_ptr<QProcess>> _phones;
};

namespace e2e {
QByteArray digest(const QString &file); // SHA-256 of the file's bytes, empty when unreadable
bool writeFile(const QString &file, const QByteArray &bytes); // makes the folders on the way
QByteArray randomBytes(qsizetype size);
/// Where a file of that name is under the folder (sub-folders included), or empty.
QString findFile(const QString &folder, const QString &name);
} // namespace e2e
