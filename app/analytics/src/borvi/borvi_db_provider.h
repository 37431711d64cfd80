// The local event store "borvi.db": one table `log` of stored batches, whose
// ids increase with every batch and are never reused.
#pragma once

#include "app/analytics/src/borvi/borvi_header.h"
#include "app/common/sql/sqlite_database.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

class BorviDbProvider {
public:
    static const QString fileName;  // "borvi.db"
    static const QString tableName; // "log"
    static const QString createTable;

    static BorviDbProvider &instance();

    QCoro::Task<> init(QString folder);
    QCoro::Task<> _open(QString folder);
    static QCoro::Task<> _createDb(std::shared_ptr<SqliteDatabase> database);

    /// Never fails: a failed insert is printed and the batch is lost.
    QCoro::Task<> saveItems(BorviLog log);
    /// The 50 oldest batches, ascending by id.
    QCoro::Task<QList<BorviLog>> getItems();
    QCoro::Task<> deleteItems(QList<BorviLog> logs);

    std::shared_ptr<SqliteDatabase> database() const { return _database; }
    /// Closes the store (tests play several instances in turn).
    void reset();

private:
    std::shared_ptr<SqliteDatabase> _database;
};
