// The callbacks through which the engine tells the transfer screen and the
// backup about sessions and records. The engine calls them on the event loop
// and waits for nothing they start; a listener reads a record's state at the
// time of the call.
#pragma once

#include <QtGlobal>

#include <memory>

class TransferRecord;
class TransferSession;

class TransferListener {
public:
    virtual ~TransferListener() = default;

    /// A send session has been made, or a receive session announced.
    virtual void transferSession(const std::shared_ptr<TransferSession> &session) = 0;
    /// A record has joined a session.
    virtual void transferRecord(const std::shared_ptr<TransferSession> &session,
                                const std::shared_ptr<TransferRecord> &record) = 0;
    /// The record's bytes start to move (its state is already "transfering").
    virtual void transferStarted(const std::shared_ptr<TransferSession> &session,
                                 const std::shared_ptr<TransferRecord> &record) = 0;
    /// After every chunk: the running sum against the record's length.
    virtual void transferProgressChanged(const std::shared_ptr<TransferRecord> &record, qint64 completed,
                                         qint64 total) = 0;
    virtual void transferCompleted(const std::shared_ptr<TransferSession> &session,
                                   const std::shared_ptr<TransferRecord> &record) = 0;
    virtual void transferFailed(const std::shared_ptr<TransferSession> &session,
                                const std::shared_ptr<TransferRecord> &record) = 0;
    virtual void transferCanceled(const std::shared_ptr<TransferSession> &session,
                                  const std::shared_ptr<TransferRecord> &record) = 0;
    /// The other side already had the item; the record counts as finished.
    virtual void notifyExisted(const std::shared_ptr<TransferSession> &session,
                               const std::shared_ptr<TransferRecord> &record) = 0;
};
