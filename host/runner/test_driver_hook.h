// A test's handle on a real window process. Only when PELLANDOR_TEST_DRIVER
// names a local socket does the runner connect there; the test then sends
// commands that the runner carries out through the instance's own channel
// (the application's Shell and messenger), and hears of what reaches the
// window: relayed callbacks (with a recording handler the test registers),
// a second start of the product, the start of the interface.
//
// Commands, {"type": "command", "id", "command", ...} answered by
// {"type": "result", "id", "ok", "value" | "error"}:
//   "call" {channel?, method, argument}  the reply: {kind, value, code, message}
//   "startWifi" {ssid, passphrase}        Shell::startWifi's result: a map or null
//   "registerCallback" {name}             records every relayed call of it
//   "invokeCallback" {name, arguments}
//   "windowState"                         visible, frameless, size, title, page
//   "geometry" {name}                     the item of that object name in window
//                                         coordinates: {x, y, width, height, visible,
//                                         text (of items that have one)}
//   "screenshot" {path}                   saves the window's picture (PNG)
//   "tap" {name}                          a left click at the centre of that item
//   "transferRows"                        the transfer page: {connected, rows:
//                                         [{kind, side, name, state, ...}]}
//   "transferBarButton"                   taps the bottom bar's button, then as
//                                         "transferRows"
//   "transferOpen" {row, photoIndex?}     OPEN of a row, then as "transferRows"
//   "transferOpenFolder" {row}            OPEN FOLDER of a row, likewise
//   "transferCancel" {row}                the cancel of a file row, likewise
//   "quit"
// Events, {"type": "event", "event", ...}: "hello" {pid, route, window,
// words}, "started", "callback" {name, arguments}, "alreadyRunning" {words}.
#pragma once

#include <QCborMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class HostLink;
class QQuickWindow;

class TestDriverHook : public QObject {
    Q_OBJECT
public:
    /// Connects when the environment asks for it; null otherwise.
    static TestDriverHook *fromEnvironment(QString windowName, QStringList words,
                                           std::function<QQuickWindow *()> window, QObject *parent);

    void sendEvent(const QString &event, QCborMap fields = {});

private:
    TestDriverHook(HostLink *link, std::function<QQuickWindow *()> window, QObject *parent);
    void onCommand(const QCborMap &message);
    void answer(qint64 id, bool ok, const QCborValue &value);

    QPointer<HostLink> _link;
    std::function<QQuickWindow *()> _window;
};
