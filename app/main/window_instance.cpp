#include "app/main/window_instance.h"

#include "app/main/main_window_setup.h"
#include "app/pc/alert/pc_show_dialog.h"
#include "app/pc/app_pages.h"
#include "app/pc/qr_code_image.h"
#include "app/pc/screen_theme.h"
#include "app/pc/toast/toast_overlay.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"
#include "app/transfer_pc_ui/src/page/history/history_page_state.h"
#include "app/utility/application.h"
#include "app/utility/shell.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDebug>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickImageProvider>
#include <QQuickItem>

namespace {
const QUrl kRootView(QStringLiteral("qrc:/app/main/AppWindow.qml"));
constexpr int kLoaderReady = 1; // Loader.Ready
} // namespace

WindowInstance::WindowInstance(HostTransport &transport, QObject *parent)
    : QObject(parent), _transport(transport), _mainWindowSetup([] { return MainWindowSetup::run(); }) {}

WindowInstance::~WindowInstance() {
    _engine.reset();
    _controller.reset();
    _navigator.reset();
    _toast.reset();
    _theme.reset();
    if (_messenger) {
        Shell::reset();
        Application::reset();
        _messenger.reset();
    }
}

void WindowInstance::setMainWindowSetup(MainWindowSetupFunction setup) {
    _mainWindowSetup = std::move(setup);
}

QString WindowInstance::parseRoute(const QStringList &arguments) {
    QCommandLineParser parser;
    const QCommandLineOption route(QStringLiteral("route"), QStringLiteral("The page this window shows."),
                                   QStringLiteral("route"), QStringLiteral("/"));
    parser.addOption(route);
    // The parser takes the first word as the program's name.
    QStringList words{QStringLiteral("app")};
    words.append(arguments);
    if (!parser.parse(words)) {
        throw CommandLineError(parser.errorText().toStdString());
    }
    return parser.value(route);
}

QCoro::Task<> WindowInstance::main(QStringList arguments) {
    if (_entered) {
        throw std::logic_error("WindowInstance::main runs once per instance");
    }
    _entered = true;

    // 1. The command line, before anything reaches the host.
    const QString route = parseRoute(arguments);
    _route = route;

    // 2. The interface toolkit, which the host channel rides on.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        throw InterfaceError("a window instance needs a QGuiApplication");
    }
    _messenger = std::make_unique<HostMessenger>(_transport);

    // 3. The channel, in every instance before any other host call.
    Shell::setup();

    // 4. Only the main window prepares the run of the product.
    if (route == QLatin1String("/")) {
        QPointer<WindowInstance> self(this);
        MainWindowSetupFunction setup = _mainWindowSetup;
        co_await setup();
        if (!self) {
            co_return;
        }
    }

    // 5. The interface on the route.
    startInterface(route);
    emit started();
}

void WindowInstance::start(QStringList arguments) {
    auto run = [](QPointer<WindowInstance> self, QCoro::Task<> entry) -> QCoro::Task<> {
        try {
            co_await entry;
        } catch (...) {
            const QString error = async_detail::describeException(std::current_exception());
            qCritical().noquote() << "WindowInstance: the start-up failed:" << error;
            if (self) {
                emit self->failed(error);
            }
        }
    };
    run(QPointer<WindowInstance>(this), main(std::move(arguments)));
}

void WindowInstance::startInterface(const QString &routeName) {
    const AppRoute *route = AppPages::find(routeName);
    if (!route) {
        throw InterfaceError(QStringLiteral("no page for the route \"%1\"").arg(routeName).toStdString());
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    _navigator = std::make_unique<RootNavigator>();
    _toast = std::make_unique<ToastOverlay>();
    _theme = std::make_unique<ScreenTheme>(ScreenTheme::platformPrefersDark(QGuiApplication::palette()));
    if (route->binding) {
        _controller = route->binding();
    }
    _engine = std::make_unique<QQmlApplicationEngine>();
    TransferGateViews::registerTypes();
    HistoryViews::registerTypes();
    TransferGateViews::addImageProvider(*_engine, _theme->dark());
    _engine->rootContext()->setContextProperty(QStringLiteral("screenTheme"), _theme.get());
    _engine->addImageProvider(QrCodeImages::providerId, QrCodeImages::makeProvider());
    QStringList problems;
    auto collect = [&problems](const QList<QQmlError> &warnings) {
        for (const QQmlError &w : warnings) {
            problems.append(w.toString());
        }
    };
    const auto warningsConnection = connect(_engine.get(), &QQmlEngine::warnings, this, collect);
    connect(_engine.get(), &QQmlApplicationEngine::objectCreated, this,
            [this](QObject *root, const QUrl &) { rootCreated(root); });
    _engine->setInitialProperties({
        {QStringLiteral("pageUrl"), route->page},
        {QStringLiteral("pageProperties"), route->properties},
        {QStringLiteral("controller"), QVariant::fromValue(_controller.get())},
        {QStringLiteral("navigator"), QVariant::fromValue<QObject *>(_navigator.get())},
        {QStringLiteral("toast"), QVariant::fromValue<QObject *>(_toast.get())},
    });
    _engine->load(kRootView);
    disconnect(warningsConnection);

    if (!_window) {
        QString why = _rootError.isEmpty() ? QStringLiteral("the window's view did not load") : _rootError;
        if (!problems.isEmpty()) {
            why += QStringLiteral(": ") + problems.join(QStringLiteral("; "));
        }
        throw InterfaceError(why.toStdString());
    }
}

void WindowInstance::rootCreated(QObject *root) {
    if (_window || !root) {
        return;
    }
    auto *window = qobject_cast<QQuickWindow *>(root);
    if (!window) {
        _rootError = QStringLiteral("the root view is no window");
        return;
    }
    auto *loader = window->findChild<QQuickItem *>(QStringLiteral("pageLoader"));
    if (!loader || loader->property("status").toInt() != kLoaderReady) {
        _rootError = QStringLiteral("the page of the route did not load");
        return;
    }
    _window = window;
    // The root exists and nothing is drawn yet: the host shows the window
    // now. There is no native host here to make it visible, so the instance
    // does that itself right after telling the host.
    Shell::showWindow();
    window->show();
}
