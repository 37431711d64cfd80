#include "app/utility/ssid_generator.h"

#include "app/pc/windows_registry_utility.h"
#include "app/utility/install_settings.h"
#include "app/utility/shell.h"

AlgorithmSsidGenerator::AlgorithmSsidGenerator(SsidHelper helper)
    : _helper(std::move(helper)), _generated(std::make_shared<std::optional<QString>>()) {}

QCoro::Task<QString> AlgorithmSsidGenerator::generateSsid() {
    // The state goes by value: the generator may be dropped while it waits.
    return make(_helper, _generated);
}

QCoro::Task<QString> AlgorithmSsidGenerator::make(SsidHelper helper, std::shared_ptr<std::optional<QString>> generated) {
    const QCborValue stored = co_await WindowsRegistryUtility::getFromRegistry(RegistryName::ssidName);
    if (stored.isString() && !stored.toString().isEmpty()) {
        co_return stored.toString();
    }
    const QString computerName = co_await Shell::computerName();
    const QString name = helper.generateSsid(computerName);
    *generated = name;
    co_await WindowsRegistryUtility::saveIntoRegistry(RegistryName::ssidName, name);
    co_return name;
}

QCoro::Task<QString> AlgorithmSsidGenerator::generatePassword() {
    return InstallSettings::hotspotPassphrase();
}
