#include "app/database/dao/file_dao.h"

#include <QDebug>

QCoro::Task<bool> FileDAO::insert(FileModel model) const {
    auto database = _database;
    std::optional<QString> failure;
    try {
        co_await database->insert(QStringLiteral("file"), model.toJson());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        qWarning().noquote() << "FileDAO insert failed:" << *failure;
        co_return false;
    }
    co_return true;
}
