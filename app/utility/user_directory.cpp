#include "app/utility/user_directory.h"

#include "app/pc/pc_utility.h"
#include "app/utility/special_folder_path.h"

QCoro::Task<QString> WindowsUserDirectory::data() {
    const std::optional<QString> appData = co_await PlatformWindowsSpecialFolderPath::localAppData.path();
    if (!appData) {
        throw NoDataFolderError();
    }
    co_return *appData + QStringLiteral("\\Pellandor Team\\Pellandor");
}

QCoro::Task<QString> WindowsUserDirectory::file() {
    return PcUtility::localSelectPath();
}

QCoro::Task<QString> WindowsUserDirectory::fileTemp() {
    return PcUtility::localSelectPath();
}
