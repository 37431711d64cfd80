#include "host/process/host_hotspot.h"

#include "corvina2/corvina2.h"
#include "host/common/call_arguments.h"

#include <QCborMap>
#include <QDebug>
#include <QFile>
#include <QThreadPool>

#include <optional>
#include <type_traits>

#include <dlfcn.h>

namespace {

// The exports of the hotspot library, looked up by name.
struct HotspotExports {
    decltype(&HotspotCreate) create = nullptr;
    decltype(&HotspotDestroy) destroy = nullptr;
    decltype(&HotspotSetSSID) setSSID = nullptr;
    decltype(&HotspotSetPassphrase) setPassphrase = nullptr;
    decltype(&HotspotGetSSID) getSSID = nullptr;
    decltype(&HotspotGetPassphrase) getPassphrase = nullptr;
    decltype(&HotspotStart) start = nullptr;
    decltype(&HotspotStop) stop = nullptr;

    // The library stays loaded for the life of the process: a stopped DHCP
    // server's detached thread may still be leaving its code.
    static std::optional<HotspotExports> load(const QString &path, QString *why) {
        void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *error = ::dlerror();
            *why = error ? QString::fromLocal8Bit(error) : QStringLiteral("cannot be loaded");
            return std::nullopt;
        }
        HotspotExports e;
        bool complete = true;
        auto find = [&](auto &slot, const char *name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(module, name));
            if (!slot) {
                complete = false;
                *why = QStringLiteral("it has no %1").arg(QLatin1String(name));
            }
        };
        find(e.create, "HotspotCreate");
        find(e.destroy, "HotspotDestroy");
        find(e.setSSID, "HotspotSetSSID");
        find(e.setPassphrase, "HotspotSetPassphrase");
        find(e.getSSID, "HotspotGetSSID");
        find(e.getPassphrase, "HotspotGetPassphrase");
        find(e.start, "HotspotStart");
        find(e.stop, "HotspotStop");
        if (!complete) return std::nullopt;
        return e;
    }
};

const HotspotChar *utf16(const QString &text) {
    // QString keeps its UTF-16 data NUL-terminated.
    return reinterpret_cast<const HotspotChar *>(text.utf16());
}

} // namespace

// Everything that calls the library; used by one thread at a time (the
// worker, or the closing thread once the worker is idle).
class HotspotDriver {
public:
    explicit HotspotDriver(QString libraryPath) : _libraryPath(std::move(libraryPath)) {}

    /// The map of the open hotspot, or null.
    QCborValue start(const QString &ssid, const QString &passphrase) {
        if (!loaded()) return QCborValue(nullptr);
        if (_running && ssid == _ssid && passphrase == _passphrase) {
            const QCborValue opened = readBack();
            if (!opened.isNull()) return opened;
        }
        if (_running) stop();
        if (!_handle) _handle = _exports->create();
        if (!_handle) {
            qWarning().noquote() << "HostHotspot: the hotspot library made no hotspot";
            return QCborValue(nullptr);
        }
        if (!_exports->setSSID(_handle, utf16(ssid)) || !_exports->setPassphrase(_handle, utf16(passphrase)) ||
            !_exports->start(_handle)) {
            // A start that failed late may have left the network running.
            _exports->stop(_handle);
            qInfo().noquote() << "HostHotspot: the hotspot did not start (on Linux, CORVINA2_HOSTED_INTERFACE names "
                                 "the interface that plays the hosted network)";
            return QCborValue(nullptr);
        }
        _running = true;
        _ssid = ssid;
        _passphrase = passphrase;
        const QCborValue opened = readBack();
        if (opened.isNull()) {
            stop();
            return opened;
        }
        qInfo().noquote() << "HostHotspot: the hotspot is open as" << opened.toMap().value(QStringLiteral("ssid")).toString();
        return opened;
    }

    void shutdown() {
        if (!_handle) return;
        const bool wasRunning = _running;
        stop();
        _exports->destroy(_handle);
        _handle = nullptr;
        if (wasRunning) qInfo().noquote() << "HostHotspot: the hotspot is closed";
    }

private:
    bool loaded() {
        if (!_triedLoading) {
            _triedLoading = true;
            QString why;
            _exports = HotspotExports::load(_libraryPath, &why);
            if (!_exports) {
                qInfo().noquote() << "HostHotspot: no hotspot library at" << _libraryPath << "(" + why + "):"
                                  << "the hotspot stays closed";
            }
        }
        return _exports.has_value();
    }

    void stop() {
        _exports->stop(_handle);
        _running = false;
        _ssid.clear();
        _passphrase.clear();
    }

    QCborValue readBack() {
        const HotspotChar *ssid = _exports->getSSID(_handle);
        const QString ssidText = ssid ? QString::fromUtf16(ssid) : QString();
        const HotspotChar *passphrase = _exports->getPassphrase(_handle);
        if (!ssid || !passphrase) return QCborValue(nullptr);
        QCborMap opened;
        opened.insert(QStringLiteral("ssid"), ssidText);
        opened.insert(QStringLiteral("passphrase"), QString::fromUtf16(passphrase));
        return opened;
    }

    QString _libraryPath;
    bool _triedLoading = false;
    std::optional<HotspotExports> _exports;
    HotspotHandle _handle = nullptr;
    bool _running = false;
    QString _ssid;       // the texts the running hotspot was started with
    QString _passphrase;
};

HostHotspot::HostHotspot(QString libraryPath, QObject *parent)
    : QObject(parent), _libraryPath(std::move(libraryPath)), _worker(new QThreadPool(this)),
      _driver(std::make_shared<HotspotDriver>(_libraryPath)) {
    // One thread: the library's calls never overlap, and run in the order asked.
    _worker->setMaxThreadCount(1);
}

HostHotspot::~HostHotspot() { close(); }

void HostHotspot::startWifi(const QCborValue &argument, std::function<void(const HostReply &)> reply) {
    const CallArguments args(argument);
    if (!args.isList()) {
        reply(notAList());
        return;
    }
    const std::optional<QString> ssid = args.text(0);
    const std::optional<QString> passphrase = args.text(1);
    if (!ssid || !passphrase) {
        reply(invalidArguments(QStringLiteral("startWifi"), QStringLiteral("[ssid, passphrase]")));
        return;
    }
    if (_closed) {
        reply(HostReply::success());
        return;
    }
    std::shared_ptr<HotspotDriver> driver = _driver;
    auto job = [this, driver, ssid = *ssid, passphrase = *passphrase, reply = std::move(reply)] {
        const QCborValue opened = driver->start(ssid, passphrase);
        // close() waits for this job, so `this` is alive here; the answer is
        // dropped if the object is gone before it is delivered.
        QMetaObject::invokeMethod(
            this, [reply, opened] { reply(HostReply::success(opened)); }, Qt::QueuedConnection);
    };
    _worker->start(job);
}

void HostHotspot::close() {
    if (_closed) return;
    _closed = true;
    _worker->waitForDone();
    _driver->shutdown();
}
