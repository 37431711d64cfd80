// The main window's update check at start and its installation request.
//
// The check asks the upgrade service which version is offered; a verified
// stored package that is new enough opens the update window at once, else a
// newer offer with an address is downloaded into the data folder, checked
// against the offered MD5, described in the registry and then announced by
// the update window. Everything is silent: a failure shows nothing and the
// next start checks again.
#pragma once

#include <QCoro/QCoroTask>

#include <functional>

class UpgradeCheck {
public:
    /// Opens the update window (the default opens it through the host).
    using ShowAlert = std::function<void()>;

    /// Runs the whole check; completes once the answer has been handled and
    /// any download it started has ended. Never fails.
    static QCoro::Task<> checkUpgradeExe(ShowAlert showAlert = {});
    /// The same, started without waiting (the main window's hook).
    static void start();
    /// The handler of "Update.execute": installs the stored package (not
    /// waited for).
    static void executeInstall();
};
