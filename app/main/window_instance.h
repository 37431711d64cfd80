// The entry of one window instance. The host starts every window of the
// product as its own process with its own command line; this reads which
// window it is (the option "route"), connects to the host, runs the main
// window's set-up for "/", and shows the route's page in a Qt Quick window.
//
// The window-runner owns the QGuiApplication and the transport:
//
//     QGuiApplication app(argc, argv);
//     SomeHostTransport transport(...);
//     WindowInstance instance(transport);
//     QObject::connect(&instance, &WindowInstance::failed, &app, [] { QCoreApplication::exit(1); });
//     QTimer::singleShot(0, &instance, [&] { instance.start(app.arguments().mid(1)); });
//     return app.exec();
#pragma once

#include "app/common/async.h"
#include "app/utility/host_messenger.h"
#include "app/utility/host_transport.h"

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>

#include <functional>

class RootNavigator;
class ScreenTheme;
class ToastOverlay;
#include <memory>
#include <stdexcept>

/// The command line does not parse (an undeclared option, a missing value).
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The interface could not be started (no page for the route, a view that
/// does not load).
class InterfaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WindowInstance : public QObject {
    Q_OBJECT
public:
    using MainWindowSetupFunction = std::function<QCoro::Task<>()>;

    explicit WindowInstance(HostTransport &transport, QObject *parent = nullptr);
    /// Ends the instance: the window, the engine and the host channel go,
    /// and with them what Shell and Application kept for this instance.
    ~WindowInstance() override;

    /// The entry. `arguments` are the command-line words after the program's
    /// name ("--route" "/settings"). Completes once the interface has been
    /// started; fails with CommandLineError before any host call, or with the
    /// first error of the main window's set-up (the window is then never
    /// shown).
    QCoro::Task<> main(QStringList arguments);
    /// Runs main() without waiting; a failure is printed on the console and
    /// signalled through failed().
    void start(QStringList arguments);

    /// The value of "route" ("/" when absent); throws CommandLineError.
    static QString parseRoute(const QStringList &arguments);

    /// Replaces the main window's set-up (MainWindowSetup::run by default).
    void setMainWindowSetup(MainWindowSetupFunction setup);

    QString route() const { return _route; }
    QQuickWindow *window() const { return _window.data(); }
    QQmlApplicationEngine *engine() const { return _engine.get(); }
    RootNavigator *navigator() const { return _navigator.get(); }
    ToastOverlay *toast() const { return _toast.get(); }
    QObject *controller() const { return _controller.get(); }

signals:
    void started();
    void failed(QString error);

private:
    void startInterface(const QString &routeName);
    void rootCreated(QObject *root);

    HostTransport &_transport;
    MainWindowSetupFunction _mainWindowSetup;
    bool _entered = false;
    QString _route;
    std::unique_ptr<HostMessenger> _messenger;
    // The window's dialog routes, toast and colours, and the page's
    // controller: all outlive the engine that shows them.
    std::unique_ptr<RootNavigator> _navigator;
    std::unique_ptr<ToastOverlay> _toast;
    std::unique_ptr<ScreenTheme> _theme;
    std::unique_ptr<QObject> _controller;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QPointer<QQuickWindow> _window;
    QString _rootError;
};
