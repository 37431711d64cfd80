// The test's end of the runner's test hook (host/runner/test_driver_hook.h):
// a local server every window process connects to when PELLANDOR_TEST_DRIVER
// names it, the windows heard of so far, and waits on what they report. Every
// wait has a deadline and hands back what it found (null or nothing when the
// deadline passed), so the test decides what a miss means.
#pragma once

#include <QCborMap>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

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
