#include "host/shim/window_shim.h"

#include "host/common/call_arguments.h"
#include "host/shim/desktop_opener.h"
#include "host/shim/file_dialogs.h"
#include "host/shim/handle_engine.h"
#include "host/shim/media_cache.h"
#include "host/shim/pc_facts.h"

#include <QCborArray>
#include <QPointer>
#include <QQuickWindow>
#include <QSet>

namespace {

const QSet<QString> &windowMethods() {
    static const QSet<QString> names = {
        QStringLiteral("showWindow"),          QStringLiteral("setMinTrackSize"),
        QStringLiteral("setHitTestArea"),      QStringLiteral("syscommand"),
        QStringLiteral("execute"),             QStringLiteral("showOpenFileDialog"),
        QStringLiteral("showBrowseFolderDialog"), QStringLiteral("specialFolderPath"),
        QStringLiteral("repairBrowserExtension"), QStringLiteral("ipAddress"),
        QStringLiteral("connectedWlanNetworkSSID"),
    };
    return names;
}

} // namespace

WindowShim::WindowShim(WindowFacts facts, HostPaths paths, QObject *parent)
    : QObject(parent), _paths(std::move(paths)), _window(std::make_unique<WindowController>(std::move(facts))),
      _dialogs(std::make_unique<FileDialogs>()), _engine(std::make_unique<HandleEngine>()),
      _media(std::make_unique<MediaCache>(_paths.mediaCacheFolder())) {
    _worker.setMaxThreadCount(1);
    _worker.setExpiryTimeout(-1);
    connect(_window.get(), &WindowController::sizeChanged, this, [this](double w, double h) {
        if (_appCall) _appCall(host_channels::kShell, QStringLiteral("onWindowSizeChanged"), QCborArray{w, h});
    });
    connect(_window.get(), &WindowController::dragEntered, this, [this] {
        if (_appCall) _appCall(host_channels::kDrop, QStringLiteral("entered"), QCborArray{});
    });
    connect(_window.get(), &WindowController::dragExited, this, [this] {
        if (_appCall) _appCall(host_channels::kDrop, QStringLiteral("exited"), QCborArray{});
    });
    connect(_window.get(), &WindowController::filesDropped, this, [this](const QStringList &urls) {
        if (_appCall) {
            QCborArray argument; // one element, the list of addresses
            argument.append(QCborArray::fromStringList(urls));
            _appCall(host_channels::kDrop, QStringLiteral("dropped"), argument);
        }
    });
}

WindowShim::~WindowShim() {
    _worker.waitForDone();
    _engine->closeAll();
}

bool WindowShim::handles(const QString &channel, const QString &method) const {
    if (channel == host_channels::kFileSystem) return true;
    if (channel != host_channels::kShell) return false;
    return windowMethods().contains(method) || pc_facts::isFact(method) || HandleEngine::answers(method);
}

QQuickWindow *WindowShim::adoptWindow() {
    if (!_window->window() && _windowProvider) _window->adopt(_windowProvider());
    return _window->window();
}

void WindowShim::raise() {
    adoptWindow();
    _window->raise();
}

void WindowShim::deliver(Done done, HostReply reply) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done), reply = std::move(reply)] { done(reply); }, Qt::QueuedConnection);
}

void WindowShim::runOnWorker(std::function<HostReply()> job, Done done) {
    _worker.start([this, job = std::move(job), done = std::move(done)]() mutable {
        HostReply reply = job();
        // The shim waits for its worker before it goes, so it is alive here;
        // the queued answer is dropped if it has gone by the time it runs.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), reply = std::move(reply)] { done(reply); }, Qt::QueuedConnection);
    });
}

void WindowShim::handle(const QString &channel, const QString &method, const QCborValue &argument, Done done) {
    if (channel == host_channels::kFileSystem) {
        if (!MediaCache::answers(method)) {
            deliver(std::move(done), HostReply::notImplemented());
            return;
        }
        MediaCache *media = _media.get();
        runOnWorker([media, method, argument] { return media->call(method, argument); }, std::move(done));
        return;
    }
    if (HandleEngine::answers(method)) {
        HandleEngine *engine = _engine.get();
        runOnWorker([engine, method, argument] { return engine->call(method, argument); }, std::move(done));
        return;
    }

    const CallArguments args(argument);
    if (!args.isList()) {
        deliver(std::move(done), notAList());
        return;
    }
    if (method == QLatin1String("connectedWlanNetworkSSID")) {
        pc_facts::connectedSsids(this, [done = std::move(done)](QStringList names) {
            done(HostReply::success(QCborArray::fromStringList(names)));
        });
        return;
    }
    if (method == QLatin1String("showOpenFileDialog")) {
        const auto filters = args.texts(0);
        const auto folder = args.optionalText(2);
        if (!filters || !folder) {
            deliver(std::move(done), invalidArguments(method, QStringLiteral("[filters, index, folder]")));
            return;
        }
        _dialogs->openFile(*filters, folder->value_or(QString()), adoptWindow(),
                           [done = std::move(done)](std::optional<QString> path) {
                               done(HostReply::success(path ? QCborValue(*path) : QCborValue(nullptr)));
                           });
        return;
    }
    if (method == QLatin1String("showBrowseFolderDialog")) {
        const auto folder = args.optionalText(1);
        _dialogs->browseFolder(folder ? folder->value_or(QString()) : QString(), adoptWindow(),
                               [done = std::move(done)](std::optional<QString> path) {
                                   done(HostReply::success(path ? QCborValue(*path) : QCborValue(nullptr)));
                               });
        return;
    }
    deliver(std::move(done), answerNow(method, argument));
}

HostReply WindowShim::answerNow(const QString &method, const QCborValue &argument) {
    const CallArguments args(argument);
    if (const std::optional<QCborValue> value = pc_facts::fact(method)) {
        return HostReply::success(*value);
    }
    if (method == QLatin1String("showWindow")) {
        adoptWindow();
        _window->show();
        return HostReply::success();
    }
    if (method == QLatin1String("setMinTrackSize")) {
        const auto w = args.number(0);
        const auto h = args.number(1);
        if (!w || !h) return invalidArguments(method, QStringLiteral("[width, height]"));
        adoptWindow();
        _window->setMinimumSize(int(*w), int(*h));
        return HostReply::success();
    }
    if (method == QLatin1String("setHitTestArea")) {
        // The call's one argument is the list of the areas' maps itself, in
        // the order in which they are tried.
        QList<HitTestArea> areas;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const std::optional<HitTestArea> area = HitTestArea::fromMap(args.at(i));
            if (!area) return invalidArguments(method, QStringLiteral("[{type, code, x, y, width, height}, ...]"));
            areas.append(*area);
        }
        adoptWindow();
        _window->setHitTestAreas(areas);
        return HostReply::success();
    }
    if (method == QLatin1String("syscommand")) {
        const auto code = args.integer(0);
        if (!code) return invalidArguments(method, QStringLiteral("[command code]"));
        adoptWindow();
        _window->systemCommand(*code);
        return HostReply::success();
    }
    if (method == QLatin1String("execute")) {
        const auto file = args.text(1);
        const auto parameters = args.optionalText(2);
        if (!file || !parameters) {
            return invalidArguments(method, QStringLiteral("[verb, file, parameters or null, folder or null]"));
        }
        const std::optional<QString> target = desktop_opener::target(*file, *parameters);
        if (target) return HostReply::success(desktop_opener::open(*target));
        // A Windows program with its switches: only a test's stand-in runs.
        const std::optional<QString> program = desktop_opener::program(*file, *parameters);
        return HostReply::success(program ? desktop_opener::startProgram(*program, parameters->value_or(QString()))
                                          : false);
    }
    if (method == QLatin1String("specialFolderPath")) {
        const auto csidl = args.integer(0);
        if (!csidl) return invalidArguments(method, QStringLiteral("[CSIDL]"));
        const std::optional<QString> folder = _paths.specialFolder(*csidl);
        return HostReply::success(folder ? QCborValue(*folder) : QCborValue(nullptr));
    }
    if (method == QLatin1String("repairBrowserExtension")) {
        return HostReply::success(); // nothing to repair on this system
    }
    if (method == QLatin1String("ipAddress")) {
        return HostReply::success(pc_facts::addressGroups());
    }
    return HostReply::notImplemented();
}
