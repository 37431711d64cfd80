#include "app/transfer/socket/socket_transfer_controller.h"

#include "app/base/media_type.h"
#include "app/transfer/airdrop/ad_transfer_intercepter.h"
#include "app/transfer/api/records/transfer_listener.h"
#include "app/transfer/api/records/transfer_record.h"
#include "app/transfer/api/transfer_error.h"
#include "app/transfer/api/uuid.h"
#include "app/transfer/backup/backup_controller.h"
#include "app/transfer/backup/file_transfer_data_reader.h"
#include "app/transfer/backup/file_transfer_data_writer.h"
#include "app/transfer/message/cancel_shared_item_message.h"
#include "app/transfer/message/cancel_shared_items_message.h"
#include "app/transfer/message/content_item_exist_message.h"
#include "app/transfer/message/content_items_message.h"
#include "app/transfer/message/content_notify_message.h"
#include "app/transfer/message/contents_session_message.h"
#include "app/transfer/message/json_read.h"
#include "app/transfer/message/user_presence_message.h"

#include <QDebug>
#include <QCoreApplication>
#include <QMetaObject>

#include <QTimer>

namespace {

QString jsonText(const nlohmann::ordered_json &value) {
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::string messageType(const nlohmann::ordered_json &message) {
    if (message.is_object()) {
        const auto it = message.find("msg_type");
        if (it != message.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return {};
}

QString userText(const ADUser &user) {
    return QStringLiteral("ADUser(id: %1, ip: %2, port: %3, user_name: %4)")
        .arg(user.id, user.ip, user.httpPort, user.userName);
}

QHostAddress plainAddress(QHostAddress address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4 && address.protocol() == QAbstractSocket::IPv6Protocol) {
        return QHostAddress(v4);
    }
    return address;
}

} // namespace

SocketTransferController::Json SocketTransferController::featuresMap() {
    Json features = Json::object();
    features["tidewell"] = Json::object();
    features["collection"] = Json::object();
    features["dynamic_app"] = Json::object();
    features["pc_support_app"] = Json::object();
    return features;
}

SocketTransferController::SocketTransferController(TransferConfig config, ADUser localUser,
                                                   std::shared_ptr<LinkFileServer> fileServer)
    : TransferController(std::move(config), std::move(localUser)), _fileServer(std::move(fileServer)) {}

SocketTransferController::~SocketTransferController() = default;

QCoro::Task<std::shared_ptr<SocketTransferController>>
SocketTransferController::exchangeIdentities(TransferConfig config, std::shared_ptr<SocketConnection> link,
                                             ADUser localUser) {
    qInfo().noquote() << QStringLiteral("SocketConntroller exchangeIdentities");
    std::optional<Json> first;
    try {
        first = co_await link->firstMessage();
    } catch (...) {
        first.reset();
    }
    std::optional<ADUser> remote;
    if (first) {
        qInfo().noquote() << QStringLiteral("SocketConntroller exchangeIdentities: body = ") + jsonText(*first);
        const auto presence = first->is_object() ? first->find("presence") : first->end();
        if (messageType(*first) == MessageType::userPresence && presence != first->end() && presence->is_boolean()
            && presence->get<bool>()) {
            try {
                const UserPresenceMessage message = UserPresenceMessage::fromJson(*first);
                remote = ADUser::fromMessage(message);
                ADUser::PresenceOptions options;
                options.features = featuresMap();
                options.status = UserStatus::SEND;
                options.to = QString();
                auto sent = link->send(localUser.presenceMessage(localUser.httpPort, options));
                (void)sent; // not waited for: the link writes in order
            } catch (const std::exception &) {
                remote.reset(); // not readable as a presence
            }
        }
    }
    qInfo().noquote() << (remote ? QStringLiteral("SocketConntroller exchangeIdentities: target = ") + userText(*remote)
                                 : QStringLiteral("SocketConntroller exchangeIdentities: target is null"));
    if (!remote) {
        qInfo().noquote() << QStringLiteral("等待响应超时");
        co_await link->close();
        co_return {};
    }
    co_return _createTransferController(std::move(config), std::move(link), std::move(*remote),
                                        std::move(localUser));
}

std::shared_ptr<SocketTransferController>
SocketTransferController::_createTransferController(TransferConfig config, std::shared_ptr<SocketConnection> link,
                                                    ADUser remoteUser, ADUser localUser) {
    std::shared_ptr<SocketTransferController> controller;
    const Json &extra = remoteUser.extraInfo;
    const auto action = extra.is_object() ? extra.find("extra_action_type") : extra.end();
    if (action != extra.end() && action->is_string() && action->get<std::string>() == "backup") {
        controller = std::make_shared<BackupController>(std::move(localUser));
    } else {
        controller = std::make_shared<AndroidTransferController>(std::move(config), std::move(localUser));
    }
    controller->attach(std::move(link), std::move(remoteUser));
    return controller;
}

void SocketTransferController::attach(std::shared_ptr<SocketConnection> link, ADUser remoteUser) {
    _remoteUser = std::move(remoteUser);
    _connection = std::move(link);
    // Only the phone at the other end of this link downloads from the PC.
    _fileServer->claim(this, plainAddress(_connection->peerAddress()));
    std::weak_ptr<SocketTransferController> weak = shared_from_this();
    _connection->listen(
        [weak](const Json &message) {
            if (auto self = weak.lock()) {
                self->received(message);
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->onLinkEnded();
            }
        });
    notifyConnectState(ADConnectionState::connected);
}

void SocketTransferController::onLinkEnded() {
    qInfo().noquote() << QStringLiteral("断开连接");
    notifyConnectState(ADConnectionState::notConnected);
}

void SocketTransferController::notifyConnectState(ADConnectionState state) {
    // A listener may add another while being told; that one hears the next.
    const auto listeners = _connectionStateListeners;
    const QString id = remoteId();
    for (const auto &listener : listeners) {
        if (listener) {
            listener(state, id);
        }
    }
}

void SocketTransferController::addConnectionStateListener(ConnectionStateListener listener) {
    _connectionStateListeners.push_back(std::move(listener));
}

std::function<void(const SocketTransferController::Json &)> SocketTransferController::receivedFunction() {
    std::weak_ptr<SocketTransferController> weak = shared_from_this();
    return [weak](const Json &message) {
        if (auto self = weak.lock()) {
            self->received(message);
        }
    };
}

bool SocketTransferController::needsReceiver(const std::string &type) {
    return type == MessageType::contentsSession || type == MessageType::contentItems
           || type == MessageType::contentsNotify || type == MessageType::cancelSharedRecords
           || type == MessageType::cancelSharedItem;
}

void SocketTransferController::received(const Json &message) {
    _inbox.push_back(message);
    if (!_pumping) {
        detach(pump(shared_from_this()), QStringLiteral("SocketTransferController received"));
    }
}

void SocketTransferController::pumpLater() {
    if (_pumping || _inbox.empty()) {
        return;
    }
    std::weak_ptr<SocketTransferController> weak = shared_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto self = weak.lock(); self && !self->_pumping && !self->_inbox.empty()) {
                detach(pump(self), QStringLiteral("SocketTransferController received"));
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<> SocketTransferController::pump(std::shared_ptr<SocketTransferController> self) {
    self->_pumping = true;
    while (!self->_inbox.empty()) {
        Json message = std::move(self->_inbox.front());
        self->_inbox.pop_front();
        if (needsReceiver(messageType(message)) && self->holdsForReceiver()) {
            if (self->_held.size() < maxHeldMessages) {
                self->_held.push_back(std::move(message));
            } else {
                qInfo().noquote() << QStringLiteral("SocketTransferController: too many messages before listen, dropped");
            }
            continue;
        }
        try {
            co_await self->handle(std::move(message));
        } catch (const std::exception &e) {
            // Not readable: dropped, nothing answered, the link goes on.
            qInfo().noquote() << QStringLiteral("SocketTransferController received: ") + QString::fromUtf8(e.what());
        } catch (...) {
            qInfo().noquote() << QStringLiteral("SocketTransferController received: unknown failure");
        }
    }
    self->_pumping = false;
}

void SocketTransferController::setReceiverAndRelease(std::shared_ptr<LinkReceiver> receiver) {
    _receiver = std::move(receiver);
    if (holdsForReceiver()) {
        return;
    }
    // The held messages came before anything still waiting in the inbox.
    _inbox.insert(_inbox.begin(), std::make_move_iterator(_held.begin()), std::make_move_iterator(_held.end()));
    _held.clear();
    pumpLater();
}

QCoro::Task<> SocketTransferController::handle(Json message) {
    const std::string type = messageType(message);
    auto self = shared_from_this();
    if (type == MessageType::userPresence) {
        const UserPresenceMessage presence = UserPresenceMessage::fromJson(message);
        if (presence.forceResponse && isLinkUp()) {
            auto sent = _connection->send(localPresence(filePortText(), UserStatus::IDLE, remoteId(), true));
            (void)sent;
        }
        if (!presence.presence) {
            detach(close(), QStringLiteral("SocketTransferController close"));
        }
    } else if (type == MessageType::contentItemExist) {
        const ContentItemExistMessage exist = ContentItemExistMessage::fromJson(message);
        _fileServer->notifyExisted(exist.recordId());
    } else if (type == MessageType::contentsSession) {
        const ContentsSessionMessage sessionMessage = ContentsSessionMessage::fromJson(message);
        if (const auto &payload = sessionMessage.message()) {
            auto session = std::make_shared<AndroidTransferSession>(payload->sid, TransferType::receive);
            co_await transferDidGenerateSession(session);
            if (_receiver) {
                _receiver->receiveSession(session);
            }
            detach(_fileServer->start(this), QStringLiteral("WebFileServer start"));
        }
    } else if (type == MessageType::contentItems) {
        ContentItemsMessage items = ContentItemsMessage::fromJson(message);
        if (_receiver) {
            detach(_receiver->receiveContentItems(self, std::move(items)), QStringLiteral("Receiver receiveContentItems"));
        }
    } else if (type == MessageType::contentsNotify) {
        ContentNotifyMessage notify = ContentNotifyMessage::fromJson(message);
        if (_receiver) {
            detach(_receiver->receiveContentNotify(self, std::move(notify)),
                   QStringLiteral("Receiver receiveContentNotify"));
        }
    } else if (type == MessageType::cancelSharedRecords) {
        const CancelSharedItemsMessage cancelMessage = CancelSharedItemsMessage::fromJson(message);
        for (const QString &id : cancelMessage.recordIds()) {
            if (auto receiver = _receiver) {
                co_await receiver->cancel(id);
            }
            co_await _fileServer->cancel(id);
        }
    } else if (type == MessageType::cancelSharedItem) {
        const CancelSharedItemMessage cancelMessage = CancelSharedItemMessage::fromJson(message);
        if (auto receiver = _receiver) {
            co_await receiver->cancel(cancelMessage.recordId());
        }
        co_await _fileServer->cancel(cancelMessage.recordId());
    }
}

QCoro::Task<std::shared_ptr<TransferSession>>
SocketTransferController::send(std::shared_ptr<TransferRecordList> records) {
    if (!_connection || !_remoteUser) {
        co_return {};
    }
    auto self = shared_from_this();
    if (!records) {
        records = std::make_shared<TransferRecordList>();
    }
    const ADUser remote = *_remoteUser;
    std::shared_ptr<TransferSession> session =
        std::make_shared<AndroidTransferSession>(uuid(), TransferType::send, records);
    co_await transferDidGenerateSession(session);
    if (!records->empty()) {
        if (auto listener = records->front()->listener()) {
            listener->transferSession(session);
            for (const auto &record : *records) {
                listener->transferRecord(session, record);
            }
        }
    }
    co_await _fileServer->registTransferSession(session, remote.userName);
    try {
        auto link = _connection;
        if (!link) {
            throw SocketStateError();
        }
        std::vector<SharedFuture<void>> writes;
        writes.push_back(link->sendPacket(session->makeSessionMessage(localUser().id, remote.id)));
        const std::vector<ContentItemsMessage> items =
            co_await session->makeItemsMessageAllowSplit(localUser().id, localUser().userName, remote.id);
        for (const ContentItemsMessage &message : items) {
            qInfo().noquote() << QStringLiteral("send: message ") + jsonText(message.toJson());
            writes.push_back(link->send(message));
        }
        co_await link->flush();
        // The link's flush waits for nothing: the writes' own futures tell
        // when the frames are out, and how they failed.
        for (auto &write : writes) {
            co_await write;
        }
    } catch (const SocketStateError &e) {
        TransferErrorStatistics::event(TransferError::sendMsgState(QString::fromUtf8(e.what())));
        co_return {};
    } catch (const SocketWriteError &e) {
        TransferErrorStatistics::event(TransferError::sendMsgSocket(QString::fromUtf8(e.what())));
        co_return {};
    }
    co_return session;
}

QCoro::Task<> SocketTransferController::cancel(std::shared_ptr<TransferRecord> record) {
    if (!record) {
        co_return;
    }
    auto self = shared_from_this();
    const QString id = record->id();
    std::optional<ShareType> direction;
    const bool served = co_await _fileServer->cancel(id);
    if (served) {
        direction = ShareType::ShareType_SEND;
    } else if (auto receiver = _receiver) {
        const bool received = co_await receiver->cancel(id);
        if (received) {
            direction = ShareType::ShareType_RECEIVE;
        }
    }
    if (!direction) {
        co_return;
    }
    if (isLinkUp()) {
        auto sent = _connection->send(CancelSharedItemsMessage(localUser().id, remoteId(), QStringList{id}, *direction, 0, 0));
        (void)sent;
    }
}

QCoro::Task<> SocketTransferController::_sendUserAckMessage() {
    if (!isLinkUp()) {
        co_return;
    }
    try {
        co_await _connection->send(UserAckMessage(localUser().id, remoteId()));
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("SocketTransferController user_ack: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> SocketTransferController::_sendOfflineMessage() {
    if (!isLinkUp()) {
        co_return;
    }
    try {
        co_await _connection->send(localPresence(filePortText(), UserStatus::IDLE, remoteId(), false));
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("SocketTransferController offline: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> SocketTransferController::close() {
    auto self = shared_from_this();
    _held.clear();
    co_await _sendUserAckMessage();
    co_await _sendOfflineMessage();
    {
        // A precise timer: a coarse one may end the pause up to 5 % early.
        QTimer pause;
        pause.setSingleShot(true);
        pause.setTimerType(Qt::PreciseTimer);
        Promise<void> ended;
        auto waited = ended.future();
        QObject::connect(&pause, &QTimer::timeout, [&ended] { ended.setValue(); });
        pause.start(goodbyePause);
        co_await waited;
    }
    // The file server is shared: take away only what this link put there,
    // and stop it only when no newer link uses it.
    _fileServer->clearIntercepter(this);
    _fileServer->clearDataReaderGenerator(this);
    if (_fileServer->release(this)) {
        detach(_fileServer->close(this), QStringLiteral("WebFileServer close"));
    }
    if (auto link = _connection) {
        try {
            co_await link->flush();
            co_await link->close();
        } catch (const std::exception &e) {
            qInfo().noquote() << QStringLiteral("SocketTransferController close: ") + QString::fromUtf8(e.what());
        }
    }
    _connection.reset();
    _fileServer->forget(this);
}

void SocketTransferController::sendExistMessage(const TransferRecord &record) {
    if (!isLinkUp()) {
        return;
    }
    const bool isCollection = record.child().has_value();
    auto sent = _connection->send(ContentItemExistMessage(
        localUser().id, remoteId(), isCollection, record.metadataid(),
        isCollection ? std::nullopt : std::optional<QString>(MediaTypeExtension::stringValue(record.type())),
        record.id()));
    (void)sent;
}

QCoro::Task<> SocketTransferController::transferDidGenerateSession(std::shared_ptr<TransferSession>) { co_return; }

bool SocketTransferController::isLinkUp() const { return _connection && !_connection->isClosed(); }

UserPresenceMessage SocketTransferController::localPresence(const QString &port, UserStatus status, const QString &to,
                                                            bool presence) const {
    ADUser::PresenceOptions options;
    options.features = featuresMap();
    options.status = status;
    options.to = to;
    UserPresenceMessage message = localUser().presenceMessage(port, options);
    message.presence = presence;
    return message;
}

void AndroidTransferController::listen(std::shared_ptr<TransferListener> listener) {
    fileServer()->setupIntercepter(std::make_shared<ADSendTransferIntercepter>(TransferWay::socket), this);
    fileServer()->setupDataReaderGenerator(FileTransferDataReader::generator(), this);
    ReceiverSettings settings;
    settings.allowApk = false;
    settings.peerAddress = connection() ? plainAddress(connection()->peerAddress()) : QHostAddress();
    settings.announcedIp = remoteUser() ? remoteUser()->ip : QString();
    settings.httpPort = remoteUser() ? remoteUser()->httpPort : QString();
    settings.config = config();
    settings.dataWriterGenerator = FileTransferDataWriter::generator(config().documentFactory);
    settings.listener = std::move(listener);
    settings.peerName = remoteUser() ? remoteUser()->userName : QString();
    settings.intercepter = std::make_shared<ADReceiveTransferIntercepter>(TransferWay::socket);
    settings.maxConcurrentCount = ReceiverSettings::defaultMaxConcurrentCount;
    const auto factory = LinkReceiver::factory();
    auto receiver = factory ? factory(std::move(settings)) : nullptr;
    _listened = true;
    setReceiverAndRelease(std::move(receiver));
}
