#include "app/pc/backup/backup_view_control.h"

QString toString(BackupContainerViewType type) {
    static const char *const names[] = {"home", "waiting", "transferring", "history", "disconnect"};
    return QStringLiteral("BackupContainerViewType.") + QLatin1String(names[int(type)]);
}

QString toString(BackupState state) {
    static const char *const names[] = {"idle", "backup", "restore"};
    return QStringLiteral("BackupState.") + QLatin1String(names[int(state)]);
}

BackupViewControl &BackupViewControl::shared() {
    static BackupViewControl *_instance = new BackupViewControl(); // lives as long as the instance
    return *_instance;
}

void BackupViewControl::setViewType(BackupContainerViewType type) {
    _viewType = type;
    emit changed();
}

void BackupViewControl::setState(BackupState state) {
    _state = state;
    emit changed();
}

void BackupViewControl::setConnected(bool connected) {
    _connected = connected;
    emit changed();
}

void BackupViewControl::setCategories(QList<std::shared_ptr<BackupCategoryModel>> categories) {
    _categories = std::move(categories);
    emit changed();
}
