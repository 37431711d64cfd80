// The model of one transfer screen: every item made so far, the rows shown
// (the notice row first), and the records behind the items.
#pragma once

#include "app/transfer/api/transfer_session.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_items.h"

#include <QList>

#include <memory>

class DataContainer {
public:
    QList<GateItemPtr> gateItems;
    RowList rows;
    TransferRecordList records;

    /// Rows for every record of the session: one photos row of all its
    /// photos first, then one file row per other record.
    void addSession(const TransferSession &session);
    /// One record that joined a session: a photo joins the session's photos
    /// row (or starts one), anything else gets its own file row.
    void insertRecord(const TransferRecord &record, const TransferSession &session);
    bool containSession(const TransferSession &session) const;
    bool containRecord(const TransferRecord &record) const;

    /// Every matching item takes the record's state and the progress.
    void updateProgress(const TransferRecord &record, qint64 completed, qint64 total);
    // The state updates: all four do the same.
    void start(const TransferSession &session, const TransferRecord &record, const TransferState &state);
    void finish(const TransferSession &session, const TransferRecord &record, const TransferState &state);
    void cancel(const TransferSession &session, const TransferRecord &record, const TransferState &state);
    void failured(const TransferSession &session, const TransferRecord &record, const TransferState &state);

    /// The first record with that id; none when unknown.
    std::shared_ptr<TransferRecord> recordOf(const QString &id) const;

private:
    void addRecord(const std::shared_ptr<TransferRecord> &record);
    void updateState(const TransferSession &session, const TransferRecord &record, const TransferState &state);
    /// Visits every row, changes each item with the record's id and
    /// publishes it on its stream.
    template <typename Change>
    void visitItems(const QString &id, Change change);
};
