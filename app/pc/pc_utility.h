// Settings of the screens that other parts read: the receive folder and its
// default.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class PcUtility {
public:
    /// The receive folder: the registry value "setting.select.path" when it
    /// is a non-empty text (the folder need not exist), else defaultPath().
    /// Read anew on every call. Fails only when the registry read fails.
    static QCoro::Task<QString> localSelectPath();

    /// The user's Documents followed by "\Pellandor" (only "\Pellandor"
    /// when the host knows no Documents folder). Creates nothing.
    static QCoro::Task<QString> defaultPath();
};
