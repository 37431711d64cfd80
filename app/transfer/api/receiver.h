// The PC's pulling side of a phone link. It takes what the phone announces
// on the control link (a session in contents_session, items in
// content_items, shared folders in contents_notify), makes one record per
// item inside its session, has the history interceptor write the row, tells
// the listener, and pulls each item's bytes from the phone's HTTP server with
// GET "/download" into a writer that its owner makes; a finished item is
// moved to a free final name in the receive folder.
//
// Single items are pulled at most `maxConcurrentCount` at once (5 on a
// transfer link, 1 on a backup link); the entries of a shared folder, and the
// parts of an app in several parts, one at a time on a queue of the folder's
// own, beside those.
//
// Where the phone is pulled from: the address of the control link's peer and
// the HTTP port the phone announced (1-65535). The phone's announced "ip"
// never sends the PC elsewhere: a presence naming a third host, or the PC
// itself, still pulls from the phone that holds the link.
//
// What stays on disk: a finished item under its final name; nothing of an
// item that failed or was cancelled (its temporary file is removed), so no
// partial file is ever presented as received. A folder keeps the entries that
// were moved into it.
//
// Everything runs on the event loop. The receiver lives in a shared_ptr
// (create()); a pull under way keeps it alive until the pull has ended.
#pragma once

#include "app/common/async.h"
#include "app/transfer/api/records/collection_transfer_record.h"
#include "app/transfer/api/records/stored_file.h"
#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/api/transfer_config.h"
#include "app/transfer/api/transfer_data.h"
#include "app/transfer/api/transfer_intercept.h"
#include "app/transfer/api/transfer_session.h"
#include "app/transfer/download/download_task.h"
#include "app/transfer/message/content_items_message.h"
#include "app/transfer/message/content_notify_message.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct ADUser;
class TransferController;

/// The phone as seen from the PC: the control link's peer address and what
/// its presence announced.
struct ReceiverPeer {
    /// The address at the other end of the control link.
    QHostAddress address;
    /// The presence's "ip" (several addresses may be joined by "#").
    QString announcedIp;
    /// The presence's HTTP port, in decimal.
    QString httpPort;

    static ReceiverPeer of(const ADUser &user, const QHostAddress &linkPeer);
};

struct ReceiverOptions {
    /// Writes the history rows; none for the backup.
    std::shared_ptr<ReceiveTransferIntercept> intercepter;
    /// Single items pulled at once.
    qint64 maxConcurrentCount = 5;
    /// A pull that receives nothing for this long fails.
    std::chrono::milliseconds inactivityTimeout = kDownloadInactivityTimeout;
};

class Receiver : public std::enable_shared_from_this<Receiver> {
public:
    /// Told true when the record has finished, false when it has failed;
    /// never for a record that was cancelled.
    using ResultCallback = std::function<void(bool finished)>;

    using Peer = ReceiverPeer;
    using Options = ReceiverOptions;

    /// `allowApk`: apps are received (backup) rather than refused (transfer).
    /// `listener` is held weakly, like the records hold it.
    static std::shared_ptr<Receiver> create(bool allowApk, Peer peer, TransferConfig config,
                                            TransferDataWriterGenerator dataWriterGenerator,
                                            std::shared_ptr<TransferListener> listener, QString peerName,
                                            Options options = {});

    /// "host:port" of every pull, or none when the phone announced no
    /// usable port (or the link has no peer): then every record fails with
    /// "error-downloadRequest" and nothing is requested. IPv6 hosts are
    /// bracketed; an IPv4 address in IPv6 form is written as IPv4.
    static std::optional<QString> authorityOf(const Peer &peer);

    // What the controller hands over.

    /// Keeps the session under its id (replacing one with the same id) and
    /// tells the listener.
    void receiveSession(std::shared_ptr<TransferSession> session);
    /// Each item in order: refused apps are skipped without a trace; an item
    /// of an unknown session gets a session made on the spot (the listener
    /// is not told); each record is made in the receive folder and its pull
    /// started. `controller` may be null; it is not used.
    QCoro::Task<> receiveContentItems(TransferController *controller, ContentItemsMessage message);
    /// Every shared folder of a known session becomes a record whose pull is
    /// started; folders of unknown sessions are ignored.
    void receiveContentNotify(TransferController *controller, const ContentNotifyMessage &message);
    /// Registers the record in the session, writes its row, tells the
    /// listener and starts its pull (not waited for).
    QCoro::Task<> receiveRecord(TransferController *controller, std::shared_ptr<TransferSession> session,
                                std::shared_ptr<TransferRecordCallback> record);

    // The pulls; each concludes its record once (finished or failed) unless
    // it is cancelled. A failure before the pull is queued (no usable
    // address, the writer maker failing) fails the record.

    QCoro::Task<> download(std::shared_ptr<TransferRecordCallback> record, std::shared_ptr<StoredFile> storedFile,
                           ResultCallback result);
    /// A folder (or an app in parts): its entries one at a time, in the
    /// order of the record's task list, each asked for with the folder's
    /// bytes received so far as its position. A folder without entries
    /// concludes at once, finished, with its (empty) folder made.
    QCoro::Task<> downloadCollection(std::shared_ptr<TransferRecordCallback> record,
                                     std::shared_ptr<StoredFile> storedFile, ResultCallback result);

    /// A free final path for `fileName` in `documentPath`, else in the
    /// receive folder; reserved by the factory until the move is done.
    QCoro::Task<QString> createLocalPath(std::optional<QString> documentPath, QString fileName);
    /// An app on a link that does not take apps: type app, or an extension
    /// "apk" in any case ("rawfile_ext", else that of the item's name).
    bool isUnSupportedFile(const ContentItem &item) const;
    std::shared_ptr<CollectionTransferRecord> buildCollectionRecord(const ContentNotifyMessage &message,
                                                                    const ContentCollectionRecord &entry) const;

    /// Cancels the first record with that id (sessions in the order they
    /// came, records in order). A waiting or transfering record becomes
    /// "cancelled": its pulls stop (a queued one never starts, a running one
    /// stops and its temporary file goes), its row turns "cancelled" and the
    /// listener is told; nothing of its pull reaches anyone afterwards. A
    /// record that has already ended is left as it is. True when found.
    bool cancel(const QString &recordId);
    /// The ids of every record of the session (empty when unknown); those
    /// still waiting or transfering are cancelled as above, the others are
    /// left alone; the session is forgotten.
    QStringList cancelSession(const QString &sessionId);

    bool allowApk() const { return _allowApk; }
    const std::optional<QString> &authority() const { return _authority; }
    const QString &peerName() const { return _peerName; }
    const TransferConfig &config() const { return _config; }
    const std::shared_ptr<ReceiveTransferIntercept> &intercepter() const { return _intercepter; }
    qint64 maxConcurrentCount() const { return _maxConcurrentCount; }
    /// The sessions in the order they came.
    std::vector<std::shared_ptr<TransferSession>> sessions() const;
    std::shared_ptr<TransferSession> session(const QString &sessionId) const;
    /// Records whose pull is under way.
    qsizetype storedFileCount() const { return qsizetype(_storedFiles.size()); }
    /// Single pulls running and queued now.
    qint64 runningCount() const { return _downloader.runningCount(); }
    qsizetype queuedCount() const { return _downloader.queuedCount(); }

    struct ItemPull;
    struct FolderPull;

    Receiver(bool allowApk, Peer peer, TransferConfig config, TransferDataWriterGenerator dataWriterGenerator,
             std::shared_ptr<TransferListener> listener, QString peerName, Options options);

private:
    using RecordPtr = std::shared_ptr<TransferRecordCallback>;

    QCoro::Task<> registerRecord(std::shared_ptr<TransferSession> session, RecordPtr record,
                                 std::optional<QString> earlyFailure);
    QCoro::Task<> failRecord(RecordPtr record, std::shared_ptr<StoredFile> stored, ResultCallback result,
                             QString name, std::optional<QString> code, QString message);
    QCoro::Task<> completeItem(RecordPtr record, std::shared_ptr<StoredFile> stored, ResultCallback result,
                               std::shared_ptr<ItemPull> pull, QString fileName);
    QCoro::Task<> failItem(RecordPtr record, std::shared_ptr<StoredFile> stored, ResultCallback result,
                           std::shared_ptr<ItemPull> pull, QString name, std::optional<QString> code,
                           QString message);
    QCoro::Task<QUrl> itemAddress(RecordPtr record, QString address);
    QCoro::Task<QUrl> entryAddress(std::shared_ptr<FolderPull> folder, std::shared_ptr<TransferRecordTask> task);
    QCoro::Task<> completeEntry(std::shared_ptr<FolderPull> folder, std::shared_ptr<ItemPull> entry,
                                std::shared_ptr<TransferRecordTask> task);
    QCoro::Task<> failEntry(std::shared_ptr<FolderPull> folder, std::shared_ptr<ItemPull> entry,
                            std::shared_ptr<TransferRecordTask> task);
    QCoro::Task<> finishEntry(std::shared_ptr<FolderPull> folder, std::shared_ptr<TransferRecordTask> task,
                              bool good);
    QCoro::Task<> concludeFolder(std::shared_ptr<FolderPull> folder);
    /// Runs one history hook; a failing row operation is printed and the
    /// pull goes on.
    QCoro::Task<> history(QString step, std::function<QCoro::Task<>()> hook);
    void dropStoredFile(const std::shared_ptr<StoredFile> &stored);
    void removeStoredFileOf(const TransferRecord &record);
    void cancelOne(const std::shared_ptr<TransferSession> &session, const RecordPtr &record);

    std::vector<std::pair<QString, std::shared_ptr<TransferSession>>> _sessions;
    std::vector<std::shared_ptr<StoredFile>> _storedFiles;
    /// Given once the last registered record's pull is queued.
    SharedFuture<void> _queueTail;
    std::shared_ptr<ReceiveTransferIntercept> _intercepter;
    std::optional<QString> _authority;
    QString _peerName;
    TransferDataWriterGenerator _dataWriterGenerator;
    TransferConfig _config;
    qint64 _maxConcurrentCount;
    Downloader _downloader;
    bool _allowApk;
    std::weak_ptr<TransferListener> _listener;
    std::chrono::milliseconds _inactivityTimeout;
};
