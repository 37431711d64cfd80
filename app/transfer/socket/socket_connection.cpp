#include "app/transfer/socket/socket_connection.h"

#include "app/transfer/api/transfer_error.h"
#include "app/transfer/message/json_read.h"
#include "app/transfer/message/message.h"
#include "app/transfer/message/packet_entity.h"
#include "app/transfer/socket/reader.h"
#include "app/transfer/socket/socket_message_packet.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

QString timeText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

QString jsonText(const nlohmann::ordered_json &value) {
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QHostAddress plainAddress(QHostAddress address) {
    // A dual-stack socket reports IPv4 peers as ::ffff:a.b.c.d.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4 && address.protocol() == QAbstractSocket::IPv6Protocol) {
        return QHostAddress(v4);
    }
    return address;
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

void SocketConnectionBase::SocketDeleter::operator()(QAbstractSocket *s) const {
    if (s) {
        s->disconnect();
        s->abort();
        s->deleteLater();
    }
}

qint64 SocketConnectionBase::now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SocketConnectionBase::SocketConnectionBase(QAbstractSocket *socket, Options options)
    : _socket(socket), _options(options), _reader(Reader::fromMode()) {
    _localAddress = plainAddress(socket->localAddress());
    _localPort = socket->localPort();
    _peerAddress = plainAddress(socket->peerAddress());
    _peerPort = socket->peerPort();
    // Silence is counted from the making of the link until its first read.
    _lastReceiveTime = now();
    _listenRead();
    _listenSocketEvent();

    _identityTimer.setSingleShot(true);
    connect(&_identityTimer, &QTimer::timeout, this, [this] { onIdentityDeadline(); });
    _identityTimer.start(_options.identityDeadline);
    _closeTimer.setSingleShot(true);
    connect(&_closeTimer, &QTimer::timeout, this, [this] {
        if (_dead) {
            return;
        }
        if (_socket && _socket->state() != QAbstractSocket::UnconnectedState) {
            _socket->abort();
        }
        onSocketClosed();
    });
}

SocketConnectionBase::~SocketConnectionBase() {
    if (_readSubscription) {
        _readSubscription->cancel();
    }
    _onMessage = nullptr;
    _onDisconnect = nullptr;
    _firstMessage.setValue(std::optional<Json>());
    failWrites("the link was dropped");
}

void SocketConnectionBase::retire() {
    // Nobody holds the link any more: from here until the event loop deletes
    // it, no event of its socket or timers does anything.
    _dead = true;
    _closeSignal = true;
    onClose();
    if (_readSubscription) {
        _readSubscription->cancel();
    }
    _identityTimer.stop();
    _closeTimer.stop();
    if (_socket) {
        _socket->disconnect(this);
    }
    _onMessage = nullptr;
    _onDisconnect = nullptr;
}

void SocketConnectionBase::_listenSocketEvent() {
    _listening = true;
    QAbstractSocket *s = _socket.get();
    connect(s, &QAbstractSocket::readyRead, this, [this] { onReadable(); });
    connect(s, &QAbstractSocket::bytesWritten, this, [this](qint64 n) { onBytesWritten(n); });
    connect(s, &QAbstractSocket::readChannelFinished, this, [this] { onReadClosed(); });
    connect(s, &QAbstractSocket::disconnected, this, [this] { onSocketClosed(); });
    connect(s, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { onSocketError(e); });
    if (s->state() != QAbstractSocket::ConnectedState) {
        // Closed before we looked: the closed event will not come again.
        QMetaObject::invokeMethod(this, [this] { onSocketClosed(); }, Qt::QueuedConnection);
    } else if (s->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(this, [this] { onReadable(); }, Qt::QueuedConnection);
    }
}

void SocketConnectionBase::_listenRead() {
    auto subscription = _reader->stream().listen(
        [this](const SocketMessagePacket &packet) { onFrame(packet.type(), packet.data()); },
        [this](std::exception_ptr error) { onStreamEnded(error); }, [this] { onStreamEnded(nullptr); });
    _readSubscription = std::make_unique<FrameSubscription>(subscription);
}

void SocketConnectionBase::onReadable() {
    if (_dead) {
        return;
    }
    if (!_socket) {
        return;
    }
    const qint64 available = _socket->bytesAvailable();
    if (available <= 0) {
        return;
    }
    qInfo().noquote().nospace() << "data available: " << available << ' ' << timeText();
    _lastReceiveTime = now();
    const QByteArray bytes = _socket->read(available);
    _reader->read(bytes);
}

void SocketConnectionBase::onFrame(int type, const QByteArray &body) {
    if (_dead) {
        return;
    }
    if (type == SocketMessagePacket::heartbeatType) {
        return; // it refreshed lastReceiveTime when it was read
    }
    const SocketMessagePacket packet(type, quint32(body.size()), body);
    std::optional<Json> object;
    try {
        object = packet.decode();
    } catch (const JsonLimitError &) {
        // A body beyond the reader's bounds on values: the sender is broken
        // or hostile, so the link ends as for a frame that is too long.
        onStreamEnded(std::current_exception());
        return;
    }
    bool first = false;
    if (object && !_firstMessage.isDone()) {
        _identityTimer.stop();
        _firstMessage.setValue(*object);
        first = true;
    }
    qInfo().noquote() << QStringLiteral("RECV: body = ") + (object ? jsonText(*object) : QStringLiteral("null"));
    if (!object || _closeSignal) {
        return;
    }
    if (_onMessage && _early.empty()) {
        auto self = shared_from_this(); // the callback may drop the link
        auto handler = _onMessage;
        handler(*object);
        return;
    }
    if (_listenCalled) {
        if (_onMessage) {
            _early.push_back(std::move(*object)); // behind those still being delivered
        }
        return;
    }
    if (first) {
        return; // the first object serves the identity exchange only
    }
    if (int(_early.size()) >= _options.maxEarlyMessages) {
        qInfo().noquote() << QStringLiteral("SocketConnection: too many messages before listen, socket.close");
        detach(close(), QStringLiteral("SocketConnection close"));
        return;
    }
    _early.push_back(std::move(*object));
}

void SocketConnectionBase::onStreamEnded(std::exception_ptr error) {
    if (_dead) {
        return;
    }
    // The reader gave up on the stream (a frame beyond its bounds): the link
    // cannot find the next frame boundary, so it ends.
    if (_closeSignal) {
        return;
    }
    const QString text = error ? describe(error) : QStringLiteral("the frame stream ended");
    qInfo().noquote() << QStringLiteral("SocketConnection: ") + text + QStringLiteral(", socket.close");
    TransferErrorStatistics::event(TransferError::socketStream(text));
    detach(close(), QStringLiteral("SocketConnection close"));
}

void SocketConnectionBase::onIdentityDeadline() {
    if (_dead) {
        return;
    }
    if (_firstMessage.isDone() || _closeSignal) {
        return;
    }
    qInfo().noquote() << QStringLiteral("SocketConnection: no first message within %1 ms, socket.close")
                             .arg(qint64(_options.identityDeadline.count()));
    detach(close(), QStringLiteral("SocketConnection close"));
}

void SocketConnectionBase::listen(MessageHandler onMessage, DisconnectHandler onDisconnect) {
    _onMessage = std::move(onMessage);
    _onDisconnect = std::move(onDisconnect);
    _listenCalled = true;
    onListen();
    if (!_early.empty() && !_earlyScheduled) {
        _earlyScheduled = true;
        std::weak_ptr<SocketConnectionBase> weak = shared_from_this();
        QMetaObject::invokeMethod(
            this,
            [weak] {
                if (auto self = weak.lock()) {
                    self->_earlyScheduled = false;
                    self->deliverEarly();
                }
            },
            Qt::QueuedConnection);
    }
}

void SocketConnectionBase::deliverEarly() {
    if (_dead) {
        return;
    }
    auto self = shared_from_this();
    while (!_early.empty() && !_closeSignal && _onMessage) {
        Json object = std::move(_early.front());
        _early.pop_front();
        auto handler = _onMessage;
        handler(object);
    }
}

SharedFuture<void> SocketConnectionBase::send(const Message &message) { return sendData(message.toJson()); }

SharedFuture<void> SocketConnectionBase::sendPacket(const PacketEntity &packet) { return sendData(packet.toJson()); }

SharedFuture<void> SocketConnectionBase::sendData(Json object) {
    qInfo().noquote() << QStringLiteral("SEND ") + jsonText(object);
    return sendBytes(SocketMessagePacket::packetData(&object));
}

SharedFuture<void> SocketConnectionBase::sendBytes(QByteArray frame) {
    QueuedFrame queued;
    queued.bytes = std::move(frame);
    SharedFuture<void> result = queued.done.future();
    if (_closeSignal || _socketEnded || !_socket) {
        queued.done.setError(SocketStateError());
        return result;
    }
    _writeQueue.push_back(std::move(queued));
    _wantWritable = true;
    flushWrite();
    return result;
}

void SocketConnectionBase::flushWrite() {
    if (!_socket || _socketEnded) {
        return;
    }
    while (_wantWritable && !_writeQueue.empty()) {
        // Once closing, everything left goes to the socket, which sends it
        // before it closes (bounded by the close grace).
        const qint64 room =
            _closeSignal ? std::numeric_limits<qint64>::max() : _options.writeWindow - _socket->bytesToWrite();
        if (room <= 0) {
            break;
        }
        QueuedFrame &head = _writeQueue.front();
        const qint64 rest = head.bytes.size() - head.handed;
        const qint64 n = std::min(room, rest);
        const qint64 written = _socket->write(head.bytes.constData() + head.handed, n);
        qInfo().noquote().nospace() << "data writed: " << std::max<qint64>(written, 0) << ' ' << timeText();
        if (written < 0) {
            const QString text = _socket->errorString();
            TransferErrorStatistics::event(TransferError::socketStream(text));
            failWrites(text.toStdString());
            _socket->abort();
            onSocketClosed();
            return;
        }
        head.handed += written;
        _handedTotal += written;
        if (head.handed == head.bytes.size()) {
            _sentFrames.push_back({_handedTotal, std::move(head.done)});
            _writeQueue.pop_front();
        }
        if (written < n) {
            break;
        }
    }
    _wantWritable = !_writeQueue.empty();
}

void SocketConnectionBase::onBytesWritten(qint64 count) {
    if (_dead) {
        return;
    }
    _sentTotal += count;
    while (!_sentFrames.empty() && _sentFrames.front().end <= _sentTotal) {
        Promise<void> done = std::move(_sentFrames.front().done);
        _sentFrames.pop_front();
        done.setValue();
    }
    flushWrite();
}

void SocketConnectionBase::failWrites(const std::string &why) {
    auto queue = std::move(_writeQueue);
    auto sent = std::move(_sentFrames);
    _writeQueue.clear();
    _sentFrames.clear();
    _wantWritable = false;
    for (auto &f : sent) {
        f.done.setError(SocketWriteError(why));
    }
    for (auto &f : queue) {
        f.done.setError(SocketWriteError(why));
    }
}

QCoro::Task<void> SocketConnectionBase::flush() { co_return; }

void SocketConnectionBase::stopReading() {
    if (_readSubscription) {
        _readSubscription->cancel();
    }
    _reader->close();
    _early.clear();
    _identityTimer.stop();
    _firstMessage.setValue(std::optional<Json>());
}

QCoro::Task<void> SocketConnectionBase::close() {
    if (_closeSignal) {
        co_return;
    }
    _closeSignal = true;
    onClose();
    stopReading();
    if (!_socket || _socketEnded) {
        co_return;
    }
    _wantWritable = !_writeQueue.empty();
    flushWrite();
    if (_socket->state() == QAbstractSocket::UnconnectedState) {
        // Already closed: its closed event is (or was) queued; make sure.
        std::weak_ptr<SocketConnectionBase> weak = shared_from_this();
        QMetaObject::invokeMethod(
            this,
            [weak] {
                if (auto self = weak.lock()) {
                    self->onSocketClosed();
                }
            },
            Qt::QueuedConnection);
        co_return;
    }
    _closeTimer.start(_options.closeGrace);
    _socket->disconnectFromHost();
}

void SocketConnectionBase::onSocketError(QAbstractSocket::SocketError error) {
    if (_dead) {
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError || _socketEnded) {
        return; // an orderly close: the closed events follow
    }
    const QString text = _socket ? _socket->errorString() : QStringLiteral("socket error");
    TransferErrorStatistics::event(TransferError::socketStream(text));
    _disconnect();
}

void SocketConnectionBase::onReadClosed() {
    if (_dead) {
        return;
    }
    // The phone will send nothing more; writing may still work until the
    // socket closes.
    _inputEnded = true;
    _identityTimer.stop();
    _firstMessage.setValue(std::optional<Json>());
    _disconnect();
}

void SocketConnectionBase::onSocketClosed() {
    if (_dead) {
        return;
    }
    if (_socketEnded) {
        return;
    }
    _socketEnded = true;
    _closeTimer.stop();
    _closeSignal = true;
    onClose();
    stopReading();
    failWrites("the socket closed before the frame was sent");
    _disconnect();
}

void SocketConnectionBase::_disconnect() {
    if (!_listening) {
        return;
    }
    _listening = false;
    // From the event loop, so that no caller of the link is re-entered.
    std::weak_ptr<SocketConnectionBase> weak = shared_from_this();
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (auto self = weak.lock()) {
                if (self->_onDisconnect) {
                    auto handler = self->_onDisconnect;
                    handler();
                }
            }
        },
        Qt::QueuedConnection);
}

template <typename Base>
bool HeartBeatAbility<Base>::doHeartbeat() {
    try {
        this->sendBytes(SocketMessagePacket::packetData());
        auto flushed = this->flush();
        (void)flushed;
        if (SocketConnectionBase::now() - this->lastReceiveTime() > this->options().silenceLimit.count()) {
            qInfo().noquote() << QStringLiteral("SocketConnection heartbeat: silent for more than %1 ms, close")
                                     .arg(qint64(this->options().silenceLimit.count()));
            detach(this->close(), QStringLiteral("SocketConnection close"));
        }
        return true;
    } catch (const std::exception &e) {
        TransferErrorStatistics::event(TransferError::heartBeat(QString::fromUtf8(e.what())));
        return false;
    }
}

template class HeartBeatAbility<SocketConnectionBase>;

RawSocketClientConnectionImpl::RawSocketClientConnectionImpl(QAbstractSocket *socket, Options options)
    : SocketConnection(socket, options) {}

std::shared_ptr<SocketConnection> RawSocketClientConnectionImpl::create(QAbstractSocket *socket, Options options) {
    socket->setParent(nullptr);
    auto *link = new RawSocketClientConnectionImpl(socket, options);
    // Deleted from the event loop: the last holder may let go inside one of
    // the link's own socket callbacks.
    return std::shared_ptr<SocketConnection>(link, [](SocketConnection *l) {
        static_cast<RawSocketClientConnectionImpl *>(l)->retire();
        l->deleteLater();
    });
}
