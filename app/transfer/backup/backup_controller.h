// The controller of a phone in backup mode. The backup moves with the
// ordinary sharing messages of the link (the phone announces a backup as a
// receive session; a restore is a send session of the PC); this controller
// adds the "custom_msg" messages, keeps the link's current session, cancels
// it both ways, and hands history and restore requests to the backup
// session state (its delegate).
//
// What the backup screen implements for it is declared here as interfaces:
// the delegate (`BackupMessageDelegate`), the listener of the backup's
// receiver (`BackupTransferListener`, the role of the backup session state)
// and the writer and reader generators of the backup archive.
#pragma once

#include "app/transfer/api/document_factory.h"
#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/backup/backup_custom_message.h"
#include "app/transfer/socket/socket_transfer_controller.h"

#include <memory>
#include <optional>

/// The document factory of a backup controller's own configuration: both
/// folders empty, every path the empty text. Nothing of a backup is written
/// through it (the backup's receiver has a configuration of its own).
class _ReplaceDocumentFactory : public DocumentFactory {
public:
    _ReplaceDocumentFactory() : DocumentFactory(QString(), QString()) {}
    QCoro::Task<QString> getFilePath(QString, std::optional<QString> = std::nullopt) override { co_return QString(); }
    QCoro::Task<QString> getFileTempPath(QString) override { co_return QString(); }

protected:
    QString join(const QString &, const QString &) const override { return QString(); }
};

/// Answers the phone's history and restore requests (the backup session
/// state does).
class BackupMessageDelegate {
public:
    virtual ~BackupMessageDelegate() = default;
    /// The answer to "get_backup_history": the stored sessions of the
    /// linked phone; none gives no answer.
    virtual QCoro::Task<std::optional<BackupHistoryCustomMessage>> getBackupHistoryList() = 0;
    /// Starts restoring the named session (the kinds in its categories).
    virtual QCoro::Task<> restoreStart(BackupRestoreCustomMessage message) = 0;
};

/// The listener of a backup link's receiver: sessions and records of a
/// backup are counted per category, progress added to the category's bytes,
/// finished, failed and cancelled records written to the backup's index and
/// history. It also makes that receiver (`_createReceiver`), none when the
/// backup has no linked phone.
class BackupTransferListener : public TransferListener {
public:
    virtual QCoro::Task<std::shared_ptr<LinkReceiver>> _createReceiver() = 0;
};

/// The backup's writers (one archive entry per record or folder entry) and
/// the restore's readers (an entry of the archive chosen for the restore).
using BackupDataWriterGenerator = TransferDataWriterGenerator;
using BackupDataReaderGenerator = TransferDataReaderGenerator;

class BackupController : public SocketTransferController {
public:
    /// Pulls on a backup link: one at a time.
    static constexpr int backupMaxConcurrentCount = 1;

    explicit BackupController(ADUser localUser, std::shared_ptr<LinkFileServer> fileServer = LinkFileServer::shared());

    /// The delegate is not owned (the backup session state owns this
    /// controller).
    void setBackupMessageDelegate(std::weak_ptr<BackupMessageDelegate> delegate);
    /// The receiver of the backup's items; messages held for it reach it now.
    void setReceiver(std::shared_ptr<LinkReceiver> receiver);
    /// Installs the restore's reader generator on the shared file server.
    void setupDataReaderGenerator(BackupDataReaderGenerator generator);

    /// What the backup's receiver is made with: apps received, the phone's
    /// address from the link and its HTTP port, no history rows, one pull
    /// at a time.
    ReceiverSettings receiverSettings(std::shared_ptr<TransferListener> listener,
                                      BackupDataWriterGenerator writerGenerator, TransferConfig config) const;

    /// Cancels the current session from the PC's side and tells the phone.
    QCoro::Task<> cancelBackup();
    /// Cancels the current session because the phone asked; sends nothing.
    QCoro::Task<> _cancelBackup();

    QCoro::Task<> transferDidGenerateSession(std::shared_ptr<TransferSession> session) override;
    const std::shared_ptr<TransferSession> &currentSession() const { return _currentSession; }

protected:
    bool holdsForReceiver() const override { return !_receiverSet; }
    QCoro::Task<> handle(Json message) override;

private:
    static QCoro::Task<> answerHistory(std::shared_ptr<BackupController> self,
                                       std::shared_ptr<BackupMessageDelegate> delegate);

    std::shared_ptr<TransferSession> _currentSession;
    std::weak_ptr<BackupMessageDelegate> _delegate;
    bool _receiverSet = false;
};
