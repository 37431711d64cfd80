// The transfer history of an ordinary transfer link: one row in "transfer"
// per item sent or received, one row in "file" per item received, written
// through the application database's queued stores.
//
// The row operations of one record run one after another, in the order of
// its steps, even where a hook does not wait for its row (the send side's
// save): a later step's update is queued only once the earlier ones have
// completed, so a late "transfering" never overtakes "finished".
//
// A cancel is recorded only for a record that is "cancelled" (the
// single-record cancel sets it through TransferRecord::markCancelled), so a
// finished item's row stays finished whatever arrives late.
#pragma once

#include "app/base/transfer_state.h"
#include "app/common/async.h"
#include "app/transfer/api/transfer_enums.h"
#include "app/transfer/api/transfer_intercept.h"

#include <QHash>

#include <functional>
#include <memory>

/// Runs the row operations of each record in turn.
class RecordRowOrder {
public:
    /// Starts `operation` once every operation queued before it for the same
    /// id has completed (a failure of an earlier one does not hold it back),
    /// and completes with it.
    QCoro::Task<> run(QString id, std::function<QCoro::Task<>()> operation);
    /// Ids with operations still under way.
    qsizetype busyCount() const { return _state->tails.size(); }

private:
    struct State {
        QHash<QString, std::pair<quint64, SharedFuture<void>>> tails;
        quint64 next = 0;
    };
    static QCoro::Task<> runAfter(std::shared_ptr<State> state, QString id, quint64 ticket,
                                  std::optional<SharedFuture<void>> before, Promise<void> mine,
                                  std::function<QCoro::Task<>()> operation);
    std::shared_ptr<State> _state = std::make_shared<State>();
};

class ADSendTransferIntercepter : public SendTransferIntercept, public SessionIntercept {
public:
    explicit ADSendTransferIntercepter(TransferWay way = TransferWay::socket) : _way(way) {}

    QCoro::Task<> transferSaveDb(std::shared_ptr<TransferRecord> record, QString sessionId,
                                 QString peerName) override;
    QCoro::Task<bool> transferWillStart(std::shared_ptr<TransferRecord> record) override;
    /// The record's destroyCache, then "finished".
    QCoro::Task<> transferDidFinish(std::shared_ptr<TransferRecord> record) override;
    /// The record's destroyCache, then "failure".
    QCoro::Task<> transferDidFailure(std::shared_ptr<TransferRecord> record) override;
    QCoro::Task<> transferWillCancelled(std::shared_ptr<TransferRecord> record) override;
    QCoro::Task<> transferExist(QString recordId) override;

    TransferWay way() const { return _way; }
    const RecordRowOrder &order() const { return _order; }

private:
    QCoro::Task<> updateState(QString id, TransferState state);

    TransferWay _way;
    RecordRowOrder _order;
};

class ADReceiveTransferIntercepter : public ReceiveTransferIntercept, public SessionIntercept {
public:
    explicit ADReceiveTransferIntercepter(TransferWay way = TransferWay::socket) : _way(way) {}

    QCoro::Task<> transferSaveDb(std::shared_ptr<TransferRecord> record, QString sessionId,
                                 QString peerName) override;
    QCoro::Task<> transferWillStart(std::shared_ptr<TransferRecord> record) override;
    /// "failure" when nothing exists at `path`; otherwise "finished" with
    /// the path, then a row in "file" (a path already there is kept).
    QCoro::Task<> transferDidFinish(std::shared_ptr<TransferRecord> record, QString path,
                                    TransferConfig config) override;
    QCoro::Task<> transferDidFailure(std::shared_ptr<TransferRecord> record) override;
    QCoro::Task<> transferWillCancelled(std::shared_ptr<TransferRecord> record) override;

    TransferWay way() const { return _way; }
    const RecordRowOrder &order() const { return _order; }

private:
    QCoro::Task<> updateState(QString id, TransferState state);

    TransferWay _way;
    RecordRowOrder _order;
};
