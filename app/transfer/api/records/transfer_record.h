// Everything that moves between the PC and a phone moves as a transfer
// record: one shared item of one session, in either direction. A record is
// one object, made with std::make_shared and never copied: the session that
// lists it, the file server, the receiver and the screens hold the same
// record and see every change. Every field change and every listener call
// happens on the event loop; there are no locks.
//
// Kinds (each is a TransferRecordCallback):
//   AssetPhotoTransferRecord, AssetVideoTransferRecord, ContactTransferRecord
//   FileTransferRecord, ApkTransferRecord
//   CollectionTransferRecord (a shared folder)
#pragma once

#include "app/base/media_type.h"
#include "app/base/transfer_state.h"
#include "app/transfer/api/records/transfer_record_task.h"
#include "app/transfer/message/content_collection_record.h"
#include "app/transfer/message/content_item.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class StoredFile;
class TransferListener;
class TransferSession;

/// What a single-record cancel found (TransferRecord::markCancelled).
enum class CancelOutcome {
    /// The record was waiting or transfering and is now "cancelled".
    cancelled,
    /// The record had already finished, failed or been cancelled; it is
    /// left as it was.
    alreadyEnded,
};

/// A record kind that cannot do what was asked (announcing a folder).
class RecordNotImplemented : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TransferRecord : public std::enable_shared_from_this<TransferRecord> {
public:
    using CancelAction = std::function<void()>;

    /// The values every record is made with; the kinds pass them through.
    struct Init {
        /// Device id of the item's owner; empty when unknown.
        QString host;
        /// The owner's id of the item (a PC file: its local path).
        QString metadataid;
        MediaType type = MediaType::file;
        /// The folder and its tree, for a folder record.
        std::optional<ContentCollectionChild> child;
        /// The receive folder that was valid when a received record was made.
        std::optional<QString> documentPath;
        /// None: a new uuid.
        std::optional<QString> id;
        qint64 length = 0;
        QString name;
        /// The announcement the record was made from.
        std::optional<ContentItem> original;
    };

    virtual ~TransferRecord() = default;
    TransferRecord(const TransferRecord &) = delete;
    TransferRecord &operator=(const TransferRecord &) = delete;

    const std::optional<ContentItem> &original() const { return _original; }
    const QString &id() const { return _id; }
    const QString &name() const { return _name; }
    const QString &host() const { return _host; }
    const QString &metadataid() const { return _metadataid; }
    qint64 length() const { return _length; }
    MediaType type() const { return _type; }
    const std::optional<ContentCollectionChild> &child() const { return _child; }
    const std::optional<QString> &documentPath() const { return _documentPath; }

    /// Where a received item ended on this PC; none before that.
    const std::optional<QString> &path() const { return _path; }
    void setPath(std::optional<QString> path) { _path = std::move(path); }

    const TransferState &state() const { return _state; }
    void setState(const TransferState &state) { _state = state; }
    /// "finished", "failure" or "cancelled": where a record ends.
    bool isEnded() const;

    /// "0" on the sending side, the failure's name on the receiving side.
    const std::optional<QString> &errorCode() const { return _errorCode; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    void setError(std::optional<QString> code, std::optional<QString> message);

    /// What stops the record's running work, in the order added.
    void addCancelAction(CancelAction action) { _cancelActions.push_back(std::move(action)); }
    void clearCancelActions() { _cancelActions.clear(); }
    qsizetype cancelActionCount() const { return qsizetype(_cancelActions.size()); }

    /// Runs every cancel action once, in order, then empties the list. The
    /// state is not changed. An action added while they run is kept for the
    /// next cancel.
    void cancel();

    /// The one gate of every single-record cancel (the file server's and the
    /// receiver's). A waiting or transfering record becomes "cancelled" and
    /// the answer is `cancelled`: the caller goes on with its own steps
    /// (history row, listener, `cancel()`). A record that has already ended
    /// keeps its state, its history row and its listener's view: its
    /// leftover cancel actions run (they can only stop stray work) and the
    /// answer is `alreadyEnded`; the caller tells neither the history nor
    /// the listener, and still answers its own caller as for a record it
    /// found, so the messages exchanged with the phone stay the same.
    CancelOutcome markCancelled();

    // What each kind provides.

    /// The listener the record reports to; none once it has gone.
    virtual std::shared_ptr<TransferListener> listener() const = 0;
    /// The identity of the item's content; "" for a folder.
    virtual QString identifier() const = 0;
    /// The name with an extension, used to name the file on this PC.
    virtual QString fullName() const = 0;
    virtual QDateTime changeTime() const = 0;
    /// The media kind that labels results in the usage events.
    virtual MediaType fileType() const = 0;
    /// Downloads as several parts (folders; apps with split parts).
    virtual bool isCollection() const { return false; }
    /// The downloads that fetch the record: one file task by default.
    virtual std::vector<std::shared_ptr<TransferRecordTask>> tasklist() const;
    /// The item's bytes as a local file (its path), or none.
    virtual QCoro::Task<std::optional<QString>> writeToCache() = 0;
    /// Removes what writeToCache made.
    virtual void destroyCache() {}
    /// The announcement of the record in content_items.
    virtual QCoro::Task<ContentItem> createContentItem(QString sender, QString sessionId) = 0;

protected:
    explicit TransferRecord(Init init);

    /// The query of a download of the whole record: recordid, metadatatype,
    /// metadataid, filetype "raw", msgid.
    TransferRecordTask::Query baseQuery() const;

private:
    std::optional<ContentItem> _original;
    QString _id;
    QString _name;
    QString _host;
    QString _metadataid;
    qint64 _length;
    MediaType _type;
    std::optional<ContentCollectionChild> _child;
    std::optional<QString> _path;
    TransferState _state = TransferState::waiting;
    std::optional<QString> _documentPath;
    std::vector<CancelAction> _cancelActions;
    std::optional<QString> _errorCode;
    std::optional<QString> _errorMessage;
};

/// The part every kind shares: forwarding to the listener, and the stored
/// file of a download. Each forwarding call changes no field.
class TransferRecordCallback : public TransferRecord {
public:
    void transferStarted(const std::shared_ptr<TransferSession> &session);
    void transferProgressChanged(qint64 completed, qint64 total);
    void transferCompleted(const std::shared_ptr<TransferSession> &session);
    void transferFailed(const std::shared_ptr<TransferSession> &session);
    void transferCanceled(const std::shared_ptr<TransferSession> &session);
    void notifyExisted(const std::shared_ptr<TransferSession> &session);

    /// A new stored file for (session, this record) with this record's length.
    std::shared_ptr<StoredFile> asStoredFile(const std::shared_ptr<TransferSession> &session);
    /// The stored file's identifier is not empty and equals this record's,
    /// and its length equals this record's.
    bool equals(const StoredFile &file) const;

protected:
    using TransferRecord::TransferRecord;
    std::shared_ptr<TransferRecordCallback> self() {
        return std::static_pointer_cast<TransferRecordCallback>(shared_from_this());
    }
};
