#include "app/pc/pc_utility.h"

#include "app/pc/windows_registry_utility.h"
#include "app/utility/special_folder_path.h"

QCoro::Task<QString> PcUtility::localSelectPath() {
    const QCborValue stored = co_await WindowsRegistryUtility::getFromRegistry(RegistryName::settingSelectPath);
    if (stored.isString() && !stored.toString().isEmpty()) {
        co_return stored.toString();
    }
    QString fallback = co_await defaultPath();
    co_return fallback;
}

QCoro::Task<QString> PcUtility::defaultPath() {
    const std::optional<QString> documents = co_await PlatformWindowsSpecialFolderPath::personal.path();
    co_return documents.value_or(QString()) + QStringLiteral("\\Pellandor");
}
