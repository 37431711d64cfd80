#include "app/utility/user_directory.h"

#include "app/pc/pc_utility.h"
#include "app/utility/special_folder_path.h"

#include <mutex>
#include <optional>

namespace {

/// The data folder once the host has given it. The generation tells an
/// answer to a question asked before forget() from a current one.
struct KeptDataFolder {
    std::mutex lock;
    std::optional<QString> folder;
    quint64 generation = 0;
};

KeptDataFolder &kept() {
    static KeptDataFolder k;
    return k;
}

} // namespace

QCoro::Task<QString> WindowsUserDirectory::data() {
    quint64 generation = 0;
    {
        KeptDataFolder &k = kept();
        std::lock_guard<std::mutex> guard(k.lock);
        if (k.folder) co_return QString(*k.folder);
        generation = k.generation;
    }
    const std::optional<QString> appData = co_await PlatformWindowsSpecialFolderPath::localAppData.path();
    if (!appData) {
        throw NoDataFolderError();
    }
    const QString folder = *appData + QStringLiteral("\\Pellandor Team\\Pellandor");
    {
        KeptDataFolder &k = kept();
        std::lock_guard<std::mutex> guard(k.lock);
        if (k.generation == generation && !k.folder) k.folder = folder;
    }
    co_return folder;
}

void WindowsUserDirectory::forget() {
    KeptDataFolder &k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    k.folder.reset();
    ++k.generation;
}

QCoro::Task<QString> WindowsUserDirectory::file() {
    return PcUtility::localSelectPath();
}

QCoro::Task<QString> WindowsUserDirectory::fileTemp() {
    return PcUtility::localSelectPath();
}
