// The in-process half of the development host: it answers, inside a window's
// runner, everything that concerns that one window (window operations,
// dialogs, shell execute, special folders, facts about the PC, addresses,
// the zip engine, native file handles, the file-system channel). What the
// windows share goes to the host process instead (see RunnerTransport).
//
// Zip, file and media-cache work runs on one worker thread in the order the
// calls arrive, so the event loop never waits on the disk and the calls on a
// handle are served in order. Every answer is delivered later on the event
// loop, never from inside handle().
#pragma once

#include "app/utility/host_transport.h"
#include "host/common/host_channels.h"
#include "host/common/host_environment.h"
#include "host/shim/window_controller.h"

#include <QCborValue>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class FileDialogs;
class HandleEngine;
class MediaCache;
class QQuickWindow;


class WindowShim : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(HostReply)>;
    /// Sends a call of the host into the application (size reports, drops).
    using AppCall = std::function<void(const QString &channel, const QString &method, QCborValue argument)>;

    WindowShim(WindowFacts facts, HostPaths paths, QObject *parent = nullptr);
    /// Waits for the worker, then closes every handle the window left open.
    ~WindowShim() override;

    /// Where the instance's window comes from once it exists.
    void setWindowProvider(std::function<QQuickWindow *()> provider) { _windowProvider = std::move(provider); }
    void setAppCall(AppCall call) { _appCall = std::move(call); }

    bool handles(const QString &channel, const QString &method) const;
    /// Answers one call; `done` runs later on this thread's loop.
    void handle(const QString &channel, const QString &method, const QCborValue &argument, Done done);

    /// Brings the window to the front (a second start of the product).
    void raise();

    WindowController &window() { return *_window; }

private:
    HostReply answerNow(const QString &method, const QCborValue &argument);
    void runOnWorker(std::function<HostReply()> job, Done done);
    void deliver(Done done, HostReply reply);
    QQuickWindow *adoptWindow();

    HostPaths _paths;
    std::unique_ptr<WindowController> _window;
    std::unique_ptr<FileDialogs> _dialogs;
    std::unique_ptr<HandleEngine> _engine; // touched on the worker only
    std::unique_ptr<MediaCache> _media;    // touched on the worker only
    QThreadPool _worker;
    std::function<QQuickWindow *()> _windowProvider;
    AppCall _appCall;
};
