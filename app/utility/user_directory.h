// Where the application keeps things: its data folder and the folder that
// received files go to. The data folder is the host's answer for the local
// application data, which never changes while the program runs: the first
// answer is kept (a failure is not, the next call asks again). The receive
// folder is asked anew every time (the registry), so a folder chosen in the
// settings window takes effect at the next call. Nothing here creates a
// folder.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <stdexcept>

/// The host knows no local application data folder.
class NoDataFolderError : public std::runtime_error {
public:
    NoDataFolderError() : std::runtime_error("WindowsUserDirectory: the host gives no local application data folder") {}
};

class WindowsUserDirectory {
public:
    /// Local application data followed by "\Pellandor Team\Pellandor";
    /// fails with NoDataFolderError when the host gives no such folder. Asks
    /// the host until it has answered once, then gives that answer. May be
    /// called from any thread that may call the host.
    static QCoro::Task<QString> data();
    /// Forgets the kept data folder. Called by Shell::reset (a test playing
    /// several window instances, each with its own host).
    static void forget();
    /// The receive folder (PcUtility::localSelectPath).
    static QCoro::Task<QString> file();
    /// Received files get their temporary names in the receive folder
    /// itself: the same folder as file().
    static QCoro::Task<QString> fileTemp();
};
