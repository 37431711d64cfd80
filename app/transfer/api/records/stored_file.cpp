#include "app/transfer/api/records/stored_file.h"

#include "app/transfer/api/records/transfer_record.h"

StoredFile::StoredFile(std::shared_ptr<TransferSession> session, std::shared_ptr<TransferRecordCallback> record,
                       qint64 length)
    : _identifier(record->identifier()), _length(length) {
    _notifiers.push_back({std::move(session), std::move(record)});
}

void StoredFile::add(std::shared_ptr<TransferSession> session, std::shared_ptr<TransferRecordCallback> record) {
    _notifiers.push_back({std::move(session), std::move(record)});
}

void StoredFile::transferStarted() {
    const auto waiting = _notifiers;
    for (const auto &n : waiting) {
        if (n.record->state() == TransferState::cancelled) {
            continue;
        }
        n.record->setState(TransferState::transfering);
        n.record->transferStarted(n.session);
    }
}

void StoredFile::transferProgressChanged(qint64 completed) {
    const auto waiting = _notifiers;
    for (const auto &n : waiting) {
        if (n.record->state() == TransferState::cancelled) {
            continue;
        }
        n.record->transferProgressChanged(completed, _length);
    }
}

void StoredFile::transferCompleted() {
    const auto waiting = _notifiers;
    for (const auto &n : waiting) {
        if (n.record->state() == TransferState::cancelled) {
            continue;
        }
        n.record->setState(TransferState::finished);
        n.record->transferCompleted(n.session);
    }
}

void StoredFile::transferFailed() {
    const auto waiting = _notifiers;
    for (const auto &n : waiting) {
        if (n.record->state() == TransferState::cancelled) {
            continue;
        }
        n.record->setState(TransferState::failure);
        n.record->transferFailed(n.session);
    }
}
