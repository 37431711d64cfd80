#include "app/transfer/api/records/transfer_record.h"

#include "app/transfer/api/records/stored_file.h"
#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/api/uuid.h"

TransferRecord::TransferRecord(Init init)
    : _original(std::move(init.original)),
      _id(init.id ? std::move(*init.id) : uuid()),
      _name(std::move(init.name)),
      _host(std::move(init.host)),
      _metadataid(std::move(init.metadataid)),
      _length(init.length),
      _type(init.type),
      _child(std::move(init.child)),
      _documentPath(std::move(init.documentPath)) {}

bool TransferRecord::isEnded() const {
    return _state == TransferState::finished || _state == TransferState::failure ||
           _state == TransferState::cancelled;
}

void TransferRecord::setError(std::optional<QString> code, std::optional<QString> message) {
    _errorCode = std::move(code);
    _errorMessage = std::move(message);
}

void TransferRecord::cancel() {
    // Taken out first: the list is empty once the actions run, and one that
    // adds an action does not disturb the walk.
    std::vector<CancelAction> actions = std::move(_cancelActions);
    _cancelActions.clear();
    for (auto &action : actions) {
        if (action) {
            action();
        }
    }
}

CancelOutcome TransferRecord::markCancelled() {
    if (isEnded()) {
        cancel();
        return CancelOutcome::alreadyEnded;
    }
    _state = TransferState::cancelled;
    return CancelOutcome::cancelled;
}

TransferRecordTask::Query TransferRecord::baseQuery() const {
    return {
        {QStringLiteral("recordid"), _id},
        {QStringLiteral("metadatatype"), MediaTypeExtension::stringValue(_type)},
        {QStringLiteral("metadataid"), _metadataid},
        {QStringLiteral("filetype"), QStringLiteral("raw")},
        {QStringLiteral("msgid"), _id},
    };
}

std::vector<std::shared_ptr<TransferRecordTask>> TransferRecord::tasklist() const {
    return {TransferRecordTask::file(_id, baseQuery())};
}

void TransferRecordCallback::transferStarted(const std::shared_ptr<TransferSession> &session) {
    if (auto l = listener()) {
        l->transferStarted(session, shared_from_this());
    }
}

void TransferRecordCallback::transferProgressChanged(qint64 completed, qint64 total) {
    if (auto l = listener()) {
        l->transferProgressChanged(shared_from_this(), completed, total);
    }
}

void TransferRecordCallback::transferCompleted(const std::shared_ptr<TransferSession> &session) {
    if (auto l = listener()) {
        l->transferCompleted(session, shared_from_this());
    }
}

void TransferRecordCallback::transferFailed(const std::shared_ptr<TransferSession> &session) {
    if (auto l = listener()) {
        l->transferFailed(session, shared_from_this());
    }
}

void TransferRecordCallback::transferCanceled(const std::shared_ptr<TransferSession> &session) {
    if (auto l = listener()) {
        l->transferCanceled(session, shared_from_this());
    }
}

void TransferRecordCallback::notifyExisted(const std::shared_ptr<TransferSession> &session) {
    if (auto l = listener()) {
        l->notifyExisted(session, shared_from_this());
    }
}

std::shared_ptr<StoredFile> TransferRecordCallback::asStoredFile(const std::shared_ptr<TransferSession> &session) {
    return std::make_shared<StoredFile>(session, self(), length());
}

bool TransferRecordCallback::equals(const StoredFile &file) const {
    return !file.identifier().isEmpty() && file.identifier() == identifier() && file.length() == length();
}
