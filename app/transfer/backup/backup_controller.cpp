#include "app/transfer/backup/backup_controller.h"

#include "app/transfer/message/cancel_shared_items_message.h"

#include <QDebug>

namespace {

TransferConfig replaceConfig() { return TransferConfig{std::make_shared<_ReplaceDocumentFactory>()}; }

} // namespace

BackupController::BackupController(ADUser localUser, std::shared_ptr<LinkFileServer> fileServer)
    : SocketTransferController(replaceConfig(), std::move(localUser), std::move(fileServer)) {}

void BackupController::setBackupMessageDelegate(std::weak_ptr<BackupMessageDelegate> delegate) {
    _delegate = std::move(delegate);
}

void BackupController::setReceiver(std::shared_ptr<LinkReceiver> receiver) {
    _receiverSet = true;
    setReceiverAndRelease(std::move(receiver));
}

void BackupController::setupDataReaderGenerator(BackupDataReaderGenerator generator) {
    fileServer()->setupDataReaderGenerator(std::move(generator), this);
}

ReceiverSettings BackupController::receiverSettings(std::shared_ptr<TransferListener> listener,
                                                    BackupDataWriterGenerator writerGenerator,
                                                    TransferConfig config) const {
    ReceiverSettings settings;
    settings.allowApk = true;
    settings.peerAddress = connection() ? connection()->peerAddress() : QHostAddress();
    settings.announcedIp = remoteUser() ? remoteUser()->ip : QString();
    settings.httpPort = remoteUser() ? remoteUser()->httpPort : QString();
    settings.config = std::move(config);
    settings.dataWriterGenerator = std::move(writerGenerator);
    settings.listener = std::move(listener);
    settings.peerName = remoteUser() ? remoteUser()->userName : QString();
    settings.intercepter = nullptr;
    settings.maxConcurrentCount = backupMaxConcurrentCount;
    return settings;
}

QCoro::Task<> BackupController::transferDidGenerateSession(std::shared_ptr<TransferSession> session) {
    _currentSession = std::move(session);
    co_return;
}

QCoro::Task<> BackupController::cancelBackup() {
    const auto session = _currentSession;
    if (!session) {
        co_return;
    }
    auto self = shared_from_this();
    QStringList ids = co_await fileServer()->cancelSession(session->sessionId());
    ShareType shareType = ShareType::ShareType_SEND;
    if (ids.isEmpty()) {
        shareType = ShareType::ShareType_RECEIVE;
        if (auto r = receiver()) {
            ids = co_await r->cancelSession(session->sessionId());
        }
    }
    if (isLinkUp()) {
        auto cancelled =
            connection()->send(CancelSharedItemsMessage(localUser().id, remoteId(), ids, shareType, 0, 0));
        (void)cancelled;
    }
    if (isLinkUp()) {
        auto told = connection()->send(
            BackupCancelCustomMessage(localUser().id, remoteId(), BackupCancelSession{session->sessionId()}));
        (void)told;
    }
}

QCoro::Task<> BackupController::_cancelBackup() {
    const auto session = _currentSession;
    if (!session) {
        co_return;
    }
    auto self = shared_from_this();
    const QStringList served = co_await fileServer()->cancelSession(session->sessionId());
    if (served.isEmpty()) {
        if (auto r = receiver()) {
            co_await r->cancelSession(session->sessionId());
        }
    }
}

QCoro::Task<> BackupController::handle(Json message) {
    auto self = std::static_pointer_cast<BackupController>(shared_from_this());
    co_await SocketTransferController::handle(message);
    if (!message.is_object() || message.value("msg_type", Json()) != MessageType::customMsg) {
        co_return;
    }
    const auto tag = BackupCustomMessage::tagOf(message);
    if (!tag) {
        co_return;
    }
    if (*tag == QLatin1String(BackupTag::cancelBackupSession)) {
        BackupCancelCustomMessage::fromJson(message); // unreadable: dropped whole
        co_await _cancelBackup();
    } else if (*tag == QLatin1String(BackupTag::getBackupHistory)) {
        GetBackupHistoryCustomMessage::fromJson(message);
        if (auto delegate = _delegate.lock()) {
            // Answered when the archives have been looked through; other
            // messages are handled meanwhile.
            detach(answerHistory(self, delegate), QStringLiteral("BackupController history"));
        }
    } else if (*tag == QLatin1String(BackupTag::restoreDownList)) {
        BackupRestoreCustomMessage restore = BackupRestoreCustomMessage::fromJson(message);
        if (auto delegate = _delegate.lock()) {
            detach(delegate->restoreStart(std::move(restore)), QStringLiteral("BackupController restore"));
        }
    }
}

QCoro::Task<> BackupController::answerHistory(std::shared_ptr<BackupController> self,
                                               std::shared_ptr<BackupMessageDelegate> delegate) {
    std::optional<BackupHistoryCustomMessage> answer;
    try {
        answer = co_await delegate->getBackupHistoryList();
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("BackupController history: ") + QString::fromUtf8(e.what());
        co_return; // a failing delegate gives no answer
    }
    if (answer && self->isLinkUp()) {
        auto sent = self->connection()->send(*answer);
        (void)sent;
    }
}
