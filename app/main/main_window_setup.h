// The main window's start-up sequence: everything that lives for the whole
// run of the product and must be ready before its interface starts. The
// window instance runs it for the route "/" only, and starts the interface
// when it has completed; a failure ends the start-up.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>

class MainWindowSetup {
public:
    using Json = nlohmann::ordered_json;
    /// Where a usage event goes (name, parameters in order).
    using EventSender = std::function<void(const QString &name, const Json &parameters)>;

    /// The ports the browser extension posts to.
    static constexpr int extensionPort = 8888;        // on every IPv4 address
    static constexpr int loopbackExtensionPort = 2022; // on 127.0.0.2 only

    /// Awaited in turn: the path converter, the data folder, the
    /// application and downloader databases, analytics (then the main
    /// window's hooks are joined to them); then, not awaited: the cloud
    /// configuration, the launch counter and its event, and the local
    /// servlets. A failing awaited step fails the whole set-up.
    static QCoro::Task<> run();

    /// The shared path converter (once per instance).
    static QCoro::Task<> setupCommon();
    /// Counts this start in "launch.count", writes "launch.firstTime" when
    /// it is absent (a stored value that is not an integer counts as
    /// absent, a count that is not an integer as 0) and sends
    /// "UF_PortalInfo".
    static QCoro::Task<> fireLaunchEvent(EventSender send = sendEvent);
    /// Binds the two extension ports on the shared web server without
    /// waiting; a port that cannot be bound is reported on the console.
    static void registerServlets();

    /// Analytics::event that never fails its caller (before analytics has
    /// started the event is dropped with a console line).
    static void sendEvent(const QString &name, const Json &parameters);
    /// Fills HomePageHooks::defaults() with what exists: usage events and
    /// statistics, the receive folder of the document factory, the phone
    /// link, and the update check and installation.
    static void installHomePageHooks();

    /// The receive folder last handed to the document factory's hook (empty
    /// before the first "Settings.onSave"). Until the connection service
    /// holds the shared factory, this is where the folder goes.
    static QString receiveFolder();
};
