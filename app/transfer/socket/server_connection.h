// The listener of the control link: one identified phone at a time.
//
// The first socket that arrives while the listener is idle becomes a link
// and goes to the owner's accept function (the identity exchange); the
// controller it yields is kept with its link. Sockets that arrive while an
// exchange runs or a controller is held are parked: accepted and never
// answered, at most a few of them and each for a short stay. They are closed
// as soon as the listener is idle again (the exchange failed, the controller
// was released, `reset`), so that their phones try again at once. The
// listener binds the any-address by default, so an address
// that appears later (the hotspot's adapter, a new network) is served too;
// the address the phone reached is the accepted socket's local address.
#pragma once

#include "app/transfer/api/transfer_controller.h"
#include "app/transfer/socket/socket_connection.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

struct ServerConnectionOptions {
    static constexpr quint16 defaultPort = 55283;
    static constexpr int defaultMaxParked = 8;
    static constexpr std::chrono::milliseconds defaultParkedStay{15000};
    /// The whole identity exchange of one link (the first message is bounded
    /// by the link's own identity deadline, well inside this).
    static constexpr std::chrono::milliseconds defaultExchangeDeadline{20000};

    /// 0 lets the system choose (tests).
    quint16 port = defaultPort;
    /// Where to listen. The default, the any-address, serves every present
    /// and future interface address.
    QList<QHostAddress> addresses = {QHostAddress(QHostAddress::Any)};
    /// Loopback and link-local links are refused unless this is set (tests
    /// listening on 127.0.0.x).
    bool acceptLoopback = false;
    int maxParked = defaultMaxParked;
    std::chrono::milliseconds parkedStay = defaultParkedStay;
    std::chrono::milliseconds exchangeDeadline = defaultExchangeDeadline;
    SocketConnectionOptions link;
};

class ServerConnection : public QObject {
public:
    using Options = ServerConnectionOptions;
    /// Gets the address the phone reached and the new link; yields the link's
    /// controller, or none when the identity exchange failed.
    using AcceptCallback = std::function<QCoro::Task<std::shared_ptr<TransferController>>(
        QHostAddress localAddress, std::shared_ptr<SocketConnection> link)>;

    explicit ServerConnection(Options options = {}, QObject *parent = nullptr);
    ~ServerConnection() override;

    /// Binds every address of the options and starts accepting. A bind that
    /// fails is printed and that address left out.
    void listen(AcceptCallback onAccept);
    /// Drops every link, controller and parked socket, and the exchange in
    /// progress; keeps listening, idle again.
    QCoro::Task<void> reset();
    /// `reset`, then stops listening for good.
    QCoro::Task<void> close();
    /// Lets go of one held controller and closes its link (the controller
    /// itself is the caller's to close); the listener is idle again when it
    /// held no other (and its parked sockets are closed). False when it is
    /// not held.
    bool release(const std::shared_ptr<TransferController> &controller);

    /// A controller is held.
    bool connected() const { return !_controllers.empty(); }
    bool isConnecting() const { return _connecting; }
    int parkedCount() const { return int(_invalidSockets.size()); }
    const std::vector<std::shared_ptr<TransferController>> &controllers() const { return _controllers; }
    const std::vector<std::shared_ptr<SocketConnection>> &connections() const { return _connections; }
    /// The addresses and ports actually listened on.
    QList<QPair<QHostAddress, quint16>> listeningAddresses() const;

private:

    void onNewConnection(QTcpServer *server);
    void accept(QTcpSocket *socket);
    void park(QTcpSocket *socket, const QString &prefix);
    void unpark(QTcpSocket *socket);
    void dropParked();
    static QCoro::Task<void> exchange(QPointer<ServerConnection> self, AcceptCallback onAccept, quint64 generation,
                                      QHostAddress local, std::shared_ptr<SocketConnection> link);
    QString describeLists() const;

    Options _options;
    AcceptCallback _onAccept;
    std::vector<QTcpServer *> _serverSockets;
    std::vector<std::shared_ptr<TransferController>> _controllers;
    std::vector<std::shared_ptr<SocketConnection>> _connections;
    std::vector<QTcpSocket *> _invalidSockets;
    bool _connecting = false;
    bool _closing = false;
    // Bumped by every reset: an exchange started before it is not kept.
    quint64 _generation = 0;
    std::shared_ptr<SocketConnection> _exchanging;
};
