#include "app/pc/windows_registry_utility.h"

#include "app/common/async.h"
#include "app/utility/shell.h"

const QString WindowsRegistryUtility::productKey = QStringLiteral("SOFTWARE\\Pellandor Team\\Pellandor");

QCoro::Task<QCborValue> WindowsRegistryUtility::getFromRegistry(QString name) {
    return Shell::regReadKey(productKey, std::move(name));
}

QCoro::Task<> WindowsRegistryUtility::saveIntoRegistry(QString name, QCborValue value) {
    if (value.isNull() || value.isUndefined()) {
        co_return;
    }
    if (value.isBool()) {
        value = QCborValue(qint64(value.toBool() ? 1 : 0));
    }
    // The context names the value, never its data: some values are secrets.
    detach(Shell::regWriteKey(productKey, name, value), QStringLiteral("WindowsRegistryUtility.saveIntoRegistry ") + name);
}
