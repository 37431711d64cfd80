// The controller of one identified phone link. The identity exchange turns an
// accepted link into a controller (an AndroidTransferController for ordinary
// transfers, a BackupController for a phone in backup mode); the controller
// then answers the phone's messages, announces the PC's send sessions,
// cancels single records and says goodbye when the link ends.
//
// Received messages are handled one after another in arrival order: the
// steps a message waits for (the new receive session reaching the receiver)
// are done before the next message is looked at. Messages that need the
// receiver and come before the receiver exists (the phone may announce its
// items right after the presence reply, before the screen has called
// `listen`) are held and handed on, in order, once it exists.
#pragma once

#include "app/transfer/api/transfer_controller.h"
#include "app/transfer/api/transfer_enums.h"
#include "app/transfer/api/transfer_session.h"
#include "app/transfer/socket/link_services.h"
#include "app/transfer/socket/socket_connection.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TransferRecord;

class SocketTransferController : public TransferController,
                                 public std::enable_shared_from_this<SocketTransferController> {
public:
    using Json = nlohmann::ordered_json;
    using ConnectionStateListener = std::function<void(ADConnectionState, const QString &remoteId)>;

    /// Between the goodbye messages and the socket's close.
    static constexpr std::chrono::milliseconds defaultGoodbyePause{500};
    /// Messages held for the receiver at most; later ones are dropped.
    static constexpr std::size_t maxHeldMessages = 4096;

    /// The features every presence of this PC carries, in this order, each
    /// an empty object: "tidewell", "collection", "dynamic_app",
    /// "pc_support_app".
    static Json featuresMap();

    /// Waits for the link's first object; a presence with presence true
    /// makes the controller (attached, the reply sent). Anything else (or a
    /// link that ends first, or stays silent past its identity deadline)
    /// closes the link and yields none.
    static QCoro::Task<std::shared_ptr<SocketTransferController>>
    exchangeIdentities(TransferConfig config, std::shared_ptr<SocketConnection> link, ADUser localUser);

    /// A BackupController for a remote extra_info "extra_action_type"
    /// "backup", else an AndroidTransferController; attached to the link.
    static std::shared_ptr<SocketTransferController>
    _createTransferController(TransferConfig config, std::shared_ptr<SocketConnection> link, ADUser remoteUser,
                              ADUser localUser);

    SocketTransferController(TransferConfig config, ADUser localUser,
                             std::shared_ptr<LinkFileServer> fileServer = LinkFileServer::shared());
    ~SocketTransferController() override;

    /// Starts the link (messages to `received`, its end to the listeners),
    /// lets only the link's peer download from the file server, and tells
    /// the listeners "connected".
    void attach(std::shared_ptr<SocketConnection> link, ADUser remoteUser);

    /// Every listener, in the order added, with the state and the remote id.
    void notifyConnectState(ADConnectionState state);
    void addConnectionStateListener(ConnectionStateListener listener);
    /// The same as a function value (the link's message callback).
    std::function<void(const Json &)> receivedFunction();
    /// Handles one received message (in its turn).
    void received(const Json &message);

    /// Announces a send session of `records` (the list object itself
    /// becomes the session's list). None without a link or remote user, or
    /// when the link failed while announcing.
    QCoro::Task<std::shared_ptr<TransferSession>> send(std::shared_ptr<TransferRecordList> records);
    /// Cancels the record on whichever side has it and tells the phone.
    QCoro::Task<> cancel(std::shared_ptr<TransferRecord> record);
    /// user_ack, the goodbye presence, the pause, then the socket closes.
    QCoro::Task<void> close() override;
    /// Tells the phone an announced item is already here.
    void sendExistMessage(const TransferRecord &record);

    QCoro::Task<> _sendUserAckMessage();
    QCoro::Task<> _sendOfflineMessage();

    /// Called with every new send and receive session.
    virtual QCoro::Task<> transferDidGenerateSession(std::shared_ptr<TransferSession> session);

    const std::shared_ptr<SocketConnection> &connection() const { return _connection; }
    const std::optional<ADUser> &remoteUser() const { return _remoteUser; }
    const std::shared_ptr<LinkFileServer> &fileServer() const { return _fileServer; }
    const std::shared_ptr<LinkReceiver> &receiver() const { return _receiver; }
    /// The link is set and still writes.
    bool isLinkUp() const;
    qsizetype heldMessageCount() const { return qsizetype(_held.size()); }

    /// Shortened by tests.
    std::chrono::milliseconds goodbyePause = defaultGoodbyePause;

protected:
    /// Installs the receiver and hands on the messages held for it.
    void setReceiverAndRelease(std::shared_ptr<LinkReceiver> receiver);
    /// True while messages that need the receiver must be held.
    virtual bool holdsForReceiver() const { return false; }
    /// One message's handling; awaited before the next message is handled.
    virtual QCoro::Task<> handle(Json message);

    /// The presence this PC sends (force_response true, the features map).
    UserPresenceMessage localPresence(const QString &port, UserStatus status, const QString &to, bool presence) const;
    QString remoteId() const { return _remoteUser ? _remoteUser->id : QString(); }
    QString filePortText() const { return QString::number(_fileServer->port()); }

private:
    static bool needsReceiver(const std::string &type);
    void pumpLater();
    static QCoro::Task<> pump(std::shared_ptr<SocketTransferController> self);
    void onLinkEnded();

    std::shared_ptr<SocketConnection> _connection;
    std::shared_ptr<LinkFileServer> _fileServer;
    std::shared_ptr<LinkReceiver> _receiver;
    std::optional<ADUser> _remoteUser;
    std::vector<ConnectionStateListener> _connectionStateListeners;

    std::deque<Json> _inbox;
    std::deque<Json> _held;
    bool _pumping = false;
};

/// The controller of an ordinary transfer link, handed to the transfer screen.
class AndroidTransferController : public SocketTransferController {
public:
    using SocketTransferController::SocketTransferController;

    /// Installs the history interceptor and the file readers on the file
    /// server and makes the receiver of the link with `listener`; messages
    /// held until now then reach it. Called once, by the transfer screen.
    void listen(std::shared_ptr<TransferListener> listener);

protected:
    bool holdsForReceiver() const override { return !_listened; }

private:
    bool _listened = false;
};
