// Opening the secondary windows from the main window. Neither call waits
// for the host, and the host's answer is not used.
#pragma once

#include <QString>
#include <QStringList>

class PcOperation {
public:
    /// The settings window: "settings", "Setting", 685 x 490, "/settings".
    static void settingButtonTapped();
    /// The update window, kept on top: "update", "Update", 427 x 180, "/update".
    static void showUpdateAlert();
};
