// The product's SQLite files read from the test, while the product may hold
// them open: the history ("pellandor.db") and the analytics event store
// ("borvi.db", its batches taken apart into events). Every reader answers
// none when the file or the table cannot be read yet, so a test waits for
// the rows it expects with a deadline.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace e2e {

/// Every row of the statement (bound to `bindings` in order) on the file
/// opened read-only; each field as text, NULL as a null string.
std::optional<QList<QStringList>> queryRows(const QString &database, const QString &statement,
                                            const QStringList &bindings = {});

/// One event of the event store: a record of its batch's events text.
struct StoredEvent {
    qint64 batch = 0; // the id of the batch (row) it was stored in
    qint64 time = 0;  // epoch milliseconds
    int kind = -1;    // 0 custom, 1 page in, 2 page out
    QString name;
    QList<QPair<QString, QString>> parameters; // in the order written

    bool has(const QString &key) const;
    QString parameter(const QString &key) const; // null when absent
    QStringList keys() const;
};

/// Every event in the store, batches by id, events in their batch's order.
/// A record that is not the store's format (67 fields, each ended by U+0001,
/// a batch's records each ended by U+0001 and a line feed) is described in
/// `malformed` and left out.
std::optional<QList<StoredEvent>> readEventStore(const QString &database, QStringList *malformed = nullptr);

} // namespace e2e
