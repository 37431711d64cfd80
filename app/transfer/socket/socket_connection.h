// The control link with one phone over an accepted TCP socket.
//
// The link reads from the moment it is made: socket reads go to the frame
// reader, the first JSON object fulfils `firstMessage` (that is how the
// identity exchange waits for the phone), and once the owner has called
// `listen` every later object reaches the message callback, in order. The
// owner hears of the end of the link once, through the disconnect callback,
// whichever way it ended (the phone closed, the heartbeat found it silent, a
// frame broke the reader's bounds, or this side closed it).
//
// Writes are queued frames, handed to the socket only as far as it takes them
// (a bounded window ahead of what it has sent); the future of a send completes
// when the socket has sent its frame whole, and frames never interleave.
//
// Owner callbacks are never called from inside a call on the link: they run
// from the event loop.
#pragma once

#include "app/common/async.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class Message;
class PacketEntity;
class Reader;
class FrameSubscription;

/// A send on a link that no longer writes (it was closed, or its socket ended).
class SocketStateError : public std::runtime_error {
public:
    SocketStateError() : std::runtime_error("the link is closed: nothing more is written") {}
};

/// The socket ended (or failed) before a queued frame was sent whole.
class SocketWriteError : public std::runtime_error {
public:
    explicit SocketWriteError(const std::string &what) : std::runtime_error(what) {}
};

/// Timings and bounds of one link. The defaults are the product's; tests
/// shorten the timings.
struct SocketConnectionOptions {
    static constexpr std::chrono::milliseconds defaultHeartbeatInterval{5000};
    /// The link closes at a beat when nothing came for longer than this.
    static constexpr std::chrono::milliseconds defaultSilenceLimit{19999};
    /// A link whose first JSON object has not come by then is closed.
    static constexpr std::chrono::milliseconds defaultIdentityDeadline{10000};
    /// How long a closing socket may take to send what is queued.
    static constexpr std::chrono::milliseconds defaultCloseGrace{2000};
    /// Bytes handed to the socket ahead of what it has sent.
    static constexpr qint64 defaultWriteWindow = 256 * 1024;
    /// Objects kept between the first one and `listen`; more close the link.
    static constexpr int defaultMaxEarlyMessages = 256;

    std::chrono::milliseconds heartbeatInterval = defaultHeartbeatInterval;
    std::chrono::milliseconds silenceLimit = defaultSilenceLimit;
    std::chrono::milliseconds identityDeadline = defaultIdentityDeadline;
    std::chrono::milliseconds closeGrace = defaultCloseGrace;
    qint64 writeWindow = defaultWriteWindow;
    int maxEarlyMessages = defaultMaxEarlyMessages;
};

/// The link without its heartbeat: socket events, frames in, frames out.
class SocketConnectionBase : public QObject, public std::enable_shared_from_this<SocketConnectionBase> {
public:
    using Json = nlohmann::ordered_json;
    using MessageHandler = std::function<void(const Json &)>;
    using DisconnectHandler = std::function<void()>;
    using Options = SocketConnectionOptions;

    ~SocketConnectionBase() override;

    /// The first JSON object received on the link; none when the link ended
    /// (or stayed silent past the identity deadline) before one came.
    SharedFuture<std::optional<Json>> firstMessage() const { return _firstMessage.future(); }

    /// Stores the callbacks and starts the heartbeat; returns at once. Objects
    /// that came after the first one are delivered next, in order.
    void listen(MessageHandler onMessage, DisconnectHandler onDisconnect);

    /// Frame and write one message; complete when the frame is sent whole.
    /// They fail with SocketStateError on a closed link and SocketWriteError
    /// when the socket ends first.
    SharedFuture<void> send(const Message &message);
    SharedFuture<void> sendPacket(const PacketEntity &packet);
    SharedFuture<void> sendData(Json object);
    SharedFuture<void> sendBytes(QByteArray frame);

    /// Completes at once; waits for nothing.
    QCoro::Task<void> flush();

    /// Stops the link: no beat, no frame delivered, nothing more written. The
    /// socket then closes (after sending what is queued, within the close
    /// grace) and the owner hears the disconnect. Later calls change nothing.
    QCoro::Task<void> close();

    bool isListening() const { return _listening; }
    bool isClosed() const { return _closeSignal; }
    /// Milliseconds of a steady clock at the last socket read (at the making
    /// of the link before any).
    qint64 lastReceiveTime() const { return _lastReceiveTime; }
    static qint64 now();

    /// Where the socket is connected (the PC's side and the phone's side).
    QHostAddress localAddress() const { return _localAddress; }
    quint16 localPort() const { return _localPort; }
    QHostAddress peerAddress() const { return _peerAddress; }
    quint16 peerPort() const { return _peerPort; }
    const Options &options() const { return _options; }

    /// Frames queued and not yet handed to the socket (diagnostics, tests).
    qsizetype queuedFrames() const { return qsizetype(_writeQueue.size()); }

protected:
    SocketConnectionBase(QAbstractSocket *socket, Options options);

    bool closeSignalled() const { return _closeSignal; }
    /// Called when the last holder lets go, before the deferred deletion.
    void retire();
    /// Hooks for the heartbeat mixin.
    virtual void onListen() {}
    virtual void onClose() {}

private:
    struct QueuedFrame {
        QByteArray bytes;
        qsizetype handed = 0; // bytes already given to the socket
        Promise<void> done;
    };
    struct SentFrame {
        qint64 end; // the frame is sent once the socket has sent this many bytes
        Promise<void> done;
    };

    void _listenSocketEvent();
    void _listenRead();
    void onFrame(int type, const QByteArray &body);
    void onReadable();
    void onBytesWritten(qint64 count);
    void onSocketError(QAbstractSocket::SocketError error);
    void onReadClosed();
    void onSocketClosed();
    void onStreamEnded(std::exception_ptr error);
    void onIdentityDeadline();
    void deliverEarly();
    void flushWrite();
    void failWrites(const std::string &why);
    void stopReading();
    /// Tells the owner, once, from the event loop.
    void _disconnect();

    struct SocketDeleter {
        void operator()(QAbstractSocket *s) const;
    };
    std::unique_ptr<QAbstractSocket, SocketDeleter> _socket;
    Options _options;
    QHostAddress _localAddress, _peerAddress;
    quint16 _localPort = 0, _peerPort = 0;

    qint64 _lastReceiveTime = 0;
    bool _closeSignal = false;
    bool _dead = false;         // retired: waiting for its deferred deletion
    bool _socketEnded = false;  // the socket is closed: nothing can be written
    bool _inputEnded = false;   // nothing more will be read

    std::deque<QueuedFrame> _writeQueue;
    std::deque<SentFrame> _sentFrames;
    qint64 _handedTotal = 0;
    qint64 _sentTotal = 0;
    bool _wantWritable = false;

    std::unique_ptr<Reader> _reader;
    std::unique_ptr<FrameSubscription> _readSubscription;

    Promise<std::optional<Json>> _firstMessage;
    std::deque<Json> _early;
    bool _earlyScheduled = false;
    MessageHandler _onMessage;
    DisconnectHandler _onDisconnect;
    bool _listenCalled = false;
    bool _listening = false;

    QTimer _identityTimer;
    QTimer _closeTimer;
};

/// The heartbeat: a beat at `listen` and then one every interval, each
/// queueing a heartbeat frame and closing the link when the phone has been
/// silent for longer than the silence limit.
template <typename Base>
class HeartBeatAbility : public Base {
public:
    using Base::Base;

    void startHeartbeat() {
        if (this->closeSignalled() || _beating) {
            return;
        }
        _beating = true;
        _beat.setSingleShot(true);
        _beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_beat, &QTimer::timeout, this, [this] { beatAndSchedule(); });
        beatAndSchedule();
    }

    /// One beat; false when it failed (then the heartbeat stops).
    bool doHeartbeat();

protected:
    void onListen() override { startHeartbeat(); }
    void onClose() override { _beat.stop(); }

private:
    void beatAndSchedule() {
        if (this->closeSignalled()) {
            return;
        }
        if (doHeartbeat() && !this->closeSignalled()) {
            _beat.start(this->options().heartbeatInterval);
        }
    }

    QTimer _beat;
    bool _beating = false;
};

/// The abstract link: the base with its heartbeat.
class SocketConnection : public HeartBeatAbility<SocketConnectionBase> {
public:
    using HeartBeatAbility<SocketConnectionBase>::HeartBeatAbility;
};

/// The link over a socket accepted by the listener.
class RawSocketClientConnectionImpl : public SocketConnection {
public:
    /// Takes the socket over (it must be connected and have no parent); the
    /// link reads from now on. The link is deleted from the event loop when
    /// its last holder lets go.
    static std::shared_ptr<SocketConnection> create(QAbstractSocket *socket, Options options = {});

private:
    RawSocketClientConnectionImpl(QAbstractSocket *socket, Options options);
};

extern template class HeartBeatAbility<SocketConnectionBase>;
