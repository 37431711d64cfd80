// The hooks through which the engine writes the transfer history: the file
// server calls a SendTransferIntercept at each step of an outgoing record,
// the receiver a ReceiveTransferIntercept at each step of an incoming one.
#pragma once

#include "app/transfer/api/transfer_config.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class TransferRecord;

class SendTransferIntercept {
public:
    virtual ~SendTransferIntercept() = default;
    /// The row of a registered record, "waiting". Completes at once; the row
    /// is written in its turn.
    virtual QCoro::Task<> transferSaveDb(std::shared_ptr<TransferRecord> record, QString sessionId,
                                         QString peerName) = 0;
    /// "transfering"; answers true.
    virtual QCoro::Task<bool> transferWillStart(std::shared_ptr<TransferRecord> record) = 0;
    virtual QCoro::Task<> transferDidFinish(std::shared_ptr<TransferRecord> record) = 0;
    virtual QCoro::Task<> transferDidFailure(std::shared_ptr<TransferRecord> record) = 0;
    virtual QCoro::Task<> transferWillCancelled(std::shared_ptr<TransferRecord> record) = 0;
    /// The phone already holds the item: "finished" when the row exists.
    virtual QCoro::Task<> transferExist(QString recordId) = 0;
};

class ReceiveTransferIntercept {
public:
    virtual ~ReceiveTransferIntercept() = default;
    /// The row of an announced record, "waiting"; completes once written.
    virtual QCoro::Task<> transferSaveDb(std::shared_ptr<TransferRecord> record, QString sessionId,
                                         QString peerName) = 0;
    virtual QCoro::Task<> transferWillStart(std::shared_ptr<TransferRecord> record) = 0;
    /// The item has been moved to `path` (a folder: its folder's path).
    virtual QCoro::Task<> transferDidFinish(std::shared_ptr<TransferRecord> record, QString path,
                                            TransferConfig config) = 0;
    virtual QCoro::Task<> transferDidFailure(std::shared_ptr<TransferRecord> record) = 0;
    virtual QCoro::Task<> transferWillCancelled(std::shared_ptr<TransferRecord> record) = 0;
};

class SessionIntercept {
public:
    /// The metadata id a history row carries for the record: the library
    /// kinds' local ids (a live photo's pair read as JSON), the metadata id
    /// itself for files, apps and folders; none for a live photo's video
    /// whose pair cannot be read.
    static std::optional<QString> getMetadataid(const TransferRecord &record);
};
