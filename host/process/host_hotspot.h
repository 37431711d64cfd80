// The PC's hotspot, one per host process: the hotspot library loaded at run
// time from the host's own folder (libcorvina2.so, as the native host loads
// corvina2.dll) and driven through its exports by name. A host without the
// library keeps running; its hotspot simply never opens.
//
// "startWifi" [ssid, passphrase] creates the hotspot object once, gives it
// the two texts and starts it; the answer is {"ssid", "passphrase"} as the
// library reads them back, in that key order, or null when anything failed
// (the application then falls back to its address on the local network).
// While it runs, a start with the same two texts answers the running hotspot
// without touching it (the application retries with the same texts, and a
// second window may ask too); other texts restart it: stop, set, start.
//
// The library's calls on one object must not overlap and a start may take a
// while on a real hosted network, so they run one at a time on a worker
// thread of their own; answers come back on this object's thread. The pass
// phrase is never logged.
#pragma once

#include "app/utility/host_transport.h"

#include <QCborValue>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThreadPool;
class HotspotDriver;

class HostHotspot : public QObject {
    Q_OBJECT
public:
    /// `libraryPath`: the hotspot library's file; loaded at the first start.
    explicit HostHotspot(QString libraryPath, QObject *parent = nullptr);
    /// Closes the hotspot (see close()).
    ~HostHotspot() override;

    /// Answers "startWifi" with its one argument. Wrong argument kinds get
    /// the "invalid-arguments" error at once; otherwise `reply` is called
    /// later on this object's thread with the map or null.
    void startWifi(const QCborValue &argument, std::function<void(const HostReply &)> reply);

    /// Stops and destroys the hotspot (a start in progress finishes first).
    /// Later starts answer null. Safe to call more than once.
    void close();

    /// The library's file as given.
    QString libraryPath() const { return _libraryPath; }

private:
    QString _libraryPath;
    QThreadPool *_worker;
    std::shared_ptr<HotspotDriver> _driver;
    bool _closed = false;
};
