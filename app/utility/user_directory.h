// Where the application keeps things: its data folder and the folder that
// received files go to. Every call asks anew (the host, and for the receive
// folder the registry), so a folder chosen in the settings window takes
// effect at the next call. Nothing here creates a folder.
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
    /// fails with NoDataFolderError when the host gives no such folder.
    static QCoro::Task<QString> data();
    /// The receive folder (PcUtility::localSelectPath).
    static QCoro::Task<QString> file();
    /// Received files get their temporary names in the receive folder
    /// itself: the same folder as file().
    static QCoro::Task<QString> fileTemp();
};
