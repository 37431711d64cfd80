// A TransferListener that writes down every call, for the record tests.
#pragma once

#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/transfer_session.h"

#include <QString>
#include <QStringList>

class RecordingListener : public TransferListener {
public:
    QStringList calls;

    void transferSession(const std::shared_ptr<TransferSession> &s) override {
        calls << "session " + s->sessionId();
    }
    void transferRecord(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        calls << "record " + s->sessionId() + " " + r->id();
    }
    void transferStarted(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        calls << "started " + s->sessionId() + " " + r->id() + " " + r->state().value();
    }
    void transferProgressChanged(const std::shared_ptr<TransferRecord> &r, qint64 completed, qint64 total) override {
        calls << QStringLiteral("progress %1 %2/%3").arg(r->id()).arg(completed).arg(total);
    }
    void transferCompleted(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        calls << "completed " + s->sessionId() + " " + r->id() + " " + r->state().value();
    }
    void transferFailed(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        calls << "failed " + s->sessionId() + " " + r->id() + " " + r->state().value();
    }
    void transferCanceled(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        calls << "canceled " + s->sessionId() + " " + r->id();
    }
    void notifyExisted(const std::shared_ptr<TransferSession> &s, const std::shared_ptr<TransferRecord> &r) override {
        calls << "existed " + s->sessionId() + " " + r->id();
    }
};
