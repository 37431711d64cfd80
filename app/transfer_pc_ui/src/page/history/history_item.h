// The items and the day header of the transfer history. A history item is
// one stored row of the table "transfer" as the live screen's rows show an
// item, with the time of its last state change; the rows of the history are
// the live screen's file and photos rows plus a day header.
#pragma once

#include "app/transfer_pc_ui/src/page/gate/transfer_items.h"

class AbsolutePath;
class TransferModel;

/// One stored item. It rides in the live screen's rows (whose items are gate
/// items), so it is one of those; its progress stays 0.
class HistoryItem : public TransferGateItem {
public:
    /// Epoch milliseconds; 0 when the row has none.
    qint64 timestamp = 0;

    /// The item of a stored row. The stored path is made absolute against
    /// `paths` (the documents base by default); whether it is a folder is
    /// asked of the disk at once.
    static std::shared_ptr<HistoryItem> from(const TransferModel &model);
    static std::shared_ptr<HistoryItem> from(const TransferModel &model, const AbsolutePath &paths);
};

/// A day header: the time of the item that opened it and that day's text.
class HistoryDateViewModel : public TransferViewModel {
public:
    explicit HistoryDateViewModel(qint64 timestamp);
    Kind kind() const override { return Kind::historyDate; }

    /// The en_US "yMMMd" form of a time in local time ("Dec 14, 2026").
    static QString dateText(qint64 epochMs);

    qint64 timestamp;
    QString dateString;
};
