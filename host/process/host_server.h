// The host process: what the windows of the product share. It starts each
// window as its own runner process (connected through an inherited socket
// pair), answers the registry, relays callbacks between windows, creates the
// secondary windows, keeps one running product per user (a control socket
// that a second start, "/kill" and "/R" reach), and ends every window when
// the main window's process ends. It also holds the PC's one hotspot
// (HostHotspot), which "startWifi" opens and the end of the product closes.
#pragma once

#include "app/utility/host_transport.h"
#include "host/common/host_environment.h"
#include "host/common/window_facts.h"

#include <QCborMap>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <map>
#include <memory>

class HostHotspot;
class HostLink;
class QLocalServer;
class RegistryStore;

class HostServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        HostPaths paths;
        QString runnerProgram;  // the window runner
        QString productProgram; // the launcher, reported as the product's path
        QString hotspotLibrary; // the hotspot library (libcorvina2.so beside the host)
        int maxWindows = 16;
    };

    HostServer(Options options, RegistryStore &registry, QObject *parent = nullptr);
    ~HostServer() override;

    /// Opens the control socket (the caller holds the instance lock).
    bool listen(QString *error);
    /// Starts the main window; false when its runner cannot be started.
    bool openMainWindow();
    /// Ends the product: every window is asked to close, and whatever still
    /// runs after `graceMs` (at once when forced) is killed. finished(0) follows.
    void quit(bool force, int graceMs);

    int windowCount() const { return int(_windows.size()); }

    /// Serves a window whose runner the caller connected itself (a test that
    /// runs the window's transport in its own process): its calls are
    /// answered as any window's, and it ends when the link closes.
    void attachWindow(HostLink *link, const WindowFacts &facts, bool isMain);

signals:
    /// Every window has ended; the host process ends with this code.
    void finished(int exitCode);

private:
    struct Window {
        int id = 0;
        bool isMain = false;
        WindowFacts facts;
        QStringList words;
        QPointer<QProcess> process;
        QPointer<HostLink> link;
        QStringList callbacks;
        quint64 nextCallId = 1;
        bool launched = false;
        bool attached = false; // the link is the caller's (attachWindow)
    };

    bool spawn(const WindowFacts &facts, const QStringList &words, bool isMain);
    void onWindowMessage(int windowId, const QCborMap &message);
    HostReply answer(Window &window, const QString &method, const QCborValue &argument);
    HostReply createWindow(const QCborValue &argument);
    void relay(const QString &name, const QCborArray &arguments);
    void sendReply(int windowId, quint64 callId, const HostReply &reply);
    void callWindow(Window &window, const QString &method, const QCborValue &argument);
    void windowEnded(int windowId, int exitCode);
    void endAll(int exitCode, int graceMs, bool force);
    void finishIfDone();
    Window *mainWindow();
    Window *windowNamed(const QString &name);

    void onControlConnection();
    void onControlMessage(HostLink *link, const QCborMap &message);

    Options _options;
    RegistryStore &_registry;
    QLocalServer *_control = nullptr;
    HostHotspot *_hotspot = nullptr;
    std::map<int, std::unique_ptr<Window>> _windows;
    int _nextWindowId = 1;
    bool _ending = false;
    bool _finished = false;
    int _exitCode = 0;
};
