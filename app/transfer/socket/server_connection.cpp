#include "app/transfer/socket/server_connection.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

const QString prefix = QStringLiteral("ServerConnection listen: ");

QHostAddress plainAddress(QHostAddress address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4 && address.protocol() == QAbstractSocket::IPv6Protocol) {
        return QHostAddress(v4);
    }
    return address;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

bool isLocalOnly(const QHostAddress &address) {
    return address.isLoopback() || address.isLinkLocal();
}

// Parked sockets are never read: a small read buffer makes the system push
// back on a phone that sends anyway.
constexpr qint64 parkedReadBuffer = 4096;

} // namespace

ServerConnection::ServerConnection(Options options, QObject *parent) : QObject(parent), _options(std::move(options)) {}

ServerConnection::~ServerConnection() {
    _closing = true;
    for (QTcpSocket *s : std::exchange(_invalidSockets, {})) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    for (QTcpServer *server : std::exchange(_serverSockets, {})) {
        server->disconnect(this);
        server->close();
        server->deleteLater();
    }
    if (_exchanging) {
        detach(_exchanging->close(), QStringLiteral("ServerConnection link close"));
    }
    for (auto &c : _controllers) {
        detach(c->close(), QStringLiteral("ServerConnection controller close"));
    }
    for (auto &l : _connections) {
        detach(l->close(), QStringLiteral("ServerConnection link close"));
    }
}

void ServerConnection::listen(AcceptCallback onAccept) {
    _onAccept = std::move(onAccept);
    for (const QHostAddress &address : _options.addresses) {
        qInfo().noquote() << prefix + QStringLiteral("bind address = ") + address.toString() + QStringLiteral(" port = ")
                                 + QString::number(_options.port);
        auto *server = new QTcpServer(this);
        bool bound = server->listen(address, _options.port);
        if (!bound && address == QHostAddress(QHostAddress::Any)) {
            // No IPv6 on this machine: the IPv4 any-address serves the same.
            bound = server->listen(QHostAddress(QHostAddress::AnyIPv4), _options.port);
        }
        if (!bound) {
            qInfo().noquote() << prefix + QStringLiteral("bind failed: ") + address.toString() + QStringLiteral(" ")
                                     + server->errorString();
            delete server;
            continue;
        }
        _serverSockets.push_back(server);
        connect(server, &QTcpServer::newConnection, this, [this, server] { onNewConnection(server); });
    }
    qInfo().noquote() << prefix + QStringLiteral("server start listen");
}

QList<QPair<QHostAddress, quint16>> ServerConnection::listeningAddresses() const {
    QList<QPair<QHostAddress, quint16>> out;
    for (const QTcpServer *server : _serverSockets) {
        out.append({server->serverAddress(), server->serverPort()});
    }
    return out;
}

void ServerConnection::onNewConnection(QTcpServer *server) {
    while (server->hasPendingConnections()) {
        QTcpSocket *socket = server->nextPendingConnection();
        if (socket) {
            accept(socket);
        }
    }
}

void ServerConnection::accept(QTcpSocket *socket) {
    socket->setParent(nullptr);
    const QHostAddress local = plainAddress(socket->localAddress());
    const QString where = prefix + local.toString() + QStringLiteral(":") + QString::number(socket->localPort());
    qInfo().noquote() << where + QStringLiteral(" connected");

    if (_closing) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (!_options.acceptLoopback
        && (isLocalOnly(local) || isLocalOnly(plainAddress(socket->peerAddress())))) {
        // Only the phones of the local networks pair; the any-address also
        // listens on loopback and link-local addresses.
        qInfo().noquote() << where + QStringLiteral(" refused (loopback or link-local), socket.close");
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (_controllers.empty() && !_connecting) {
        qInfo().noquote() << where + QStringLiteral(" should exchange identify");
        _connecting = true;
        auto link = RawSocketClientConnectionImpl::create(socket, _options.link);
        _exchanging = link;
        // A bound on the whole exchange, beside the link's own bound on the
        // wait for the first message: whatever the exchange waits for, the
        // listener is idle again after it.
        auto *deadline = new QTimer(this);
        deadline->setSingleShot(true);
        std::weak_ptr<SocketConnection> weak = link;
        connect(deadline, &QTimer::timeout, this, [this, deadline, weak] {
            deadline->deleteLater();
            const auto running = weak.lock();
            if (!running || running != _exchanging) {
                return; // that exchange has ended
            }
            qInfo().noquote() << prefix + QStringLiteral("exchange identify timed out, socket.close");
            ++_generation;
            _connecting = false;
            if (auto stale = std::exchange(_exchanging, {})) {
                detach(stale->close(), QStringLiteral("ServerConnection link close"));
            }
            dropParked();
        });
        deadline->start(_options.exchangeDeadline);
        detach(exchange(QPointer<ServerConnection>(this), _onAccept, _generation, local, link),
               QStringLiteral("ServerConnection exchange"));
        return;
    }
    park(socket, where);
}

QCoro::Task<void> ServerConnection::exchange(QPointer<ServerConnection> self, AcceptCallback onAccept,
                                             quint64 generation, QHostAddress local,
                                             std::shared_ptr<SocketConnection> link) {
    std::shared_ptr<TransferController> controller;
    try {
        if (onAccept) {
            auto accepting = onAccept(local, link);
            controller = co_await accepting;
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << prefix + QStringLiteral("exchange failed: ") + QString::fromUtf8(e.what());
        controller.reset();
    } catch (...) {
        controller.reset();
    }
    if (!self || self->_closing || self->_generation != generation) {
        // Reset (or closed) while the exchange ran: nobody wants this phone.
        if (controller) {
            detach(controller->close(), QStringLiteral("ServerConnection controller close"));
        }
        co_await link->close();
        co_return;
    }
    self->_exchanging.reset();
    if (!controller) {
        qInfo().noquote() << prefix + QStringLiteral("exchange idenfity failure, socket.close");
        self->_connecting = false;
        // Idle again: the phones that waited meanwhile try again now.
        self->dropParked();
        co_await link->close();
        co_return;
    }
    qInfo().noquote() << prefix + QStringLiteral("exchange identify success, establish connection");
    self->_controllers.push_back(std::move(controller));
    self->_connections.push_back(std::move(link));
    self->_connecting = false;
}

void ServerConnection::park(QTcpSocket *socket, const QString &where) {
    if (int(_invalidSockets.size()) >= _options.maxParked) {
        qInfo().noquote() << where + QStringLiteral(" too many waiting sockets, socket.close");
        socket->abort();
        socket->deleteLater();
        return;
    }
    qInfo().noquote() << where + QStringLiteral(" add to invalidsockets");
    qInfo().noquote() << prefix + QStringLiteral("connected = ") + flag(connected()) + QStringLiteral(" _connecting ")
                             + flag(_connecting);
    socket->setParent(this);
    socket->setReadBufferSize(parkedReadBuffer);
    _invalidSockets.push_back(socket);
    auto *stay = new QTimer(socket);
    stay->setSingleShot(true);
    connect(stay, &QTimer::timeout, this, [this, socket] { unpark(socket); });
    stay->start(_options.parkedStay);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { unpark(socket); });
}

void ServerConnection::unpark(QTcpSocket *socket) {
    auto it = std::find(_invalidSockets.begin(), _invalidSockets.end(), socket);
    if (it == _invalidSockets.end()) {
        return;
    }
    _invalidSockets.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ServerConnection::dropParked() {
    if (_invalidSockets.empty()) {
        return;
    }
    qInfo().noquote() << prefix + QStringLiteral("idle again, invalidsockets.close (")
                             + QString::number(_invalidSockets.size()) + QStringLiteral(")");
    for (QTcpSocket *s : std::exchange(_invalidSockets, {})) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

QString ServerConnection::describeLists() const {
    auto links = [](const std::vector<std::shared_ptr<SocketConnection>> &list) {
        QStringList parts;
        for (const auto &l : list) {
            parts << l->peerAddress().toString() + QStringLiteral(":") + QString::number(l->peerPort());
        }
        return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
    };
    QStringList parked;
    for (const QTcpSocket *s : _invalidSockets) {
        parked << s->peerAddress().toString() + QStringLiteral(":") + QString::number(s->peerPort());
    }
    QStringList controllers;
    for (std::size_t i = 0; i < _controllers.size(); ++i) {
        controllers << QStringLiteral("TransferController");
    }
    return QStringLiteral("controllers = [") + controllers.join(QStringLiteral(", ")) + QStringLiteral("]")
           + QStringLiteral(", connections = ") + links(_connections) + QStringLiteral(", _invalidSockets = [")
           + parked.join(QStringLiteral(", ")) + QStringLiteral("] _connecting = ") + flag(_connecting);
}

QCoro::Task<void> ServerConnection::reset() {
    QPointer<ServerConnection> self(this);
    _connecting = false;
    ++_generation;
    auto exchanging = std::exchange(_exchanging, {});
    auto controllers = std::exchange(_controllers, {});
    auto connections = std::exchange(_connections, {});
    auto parked = std::exchange(_invalidSockets, {});
    for (QTcpSocket *s : parked) {
        s->disconnect(this);
    }

    // Everything at once; a failure of one closes the others all the same.
    std::vector<QCoro::Task<void>> closing;
    if (exchanging) {
        closing.push_back(exchanging->close());
    }
    for (auto &c : controllers) {
        closing.push_back(c->close());
    }
    for (auto &task : closing) {
        try {
            co_await task;
        } catch (...) {
        }
    }
    closing.clear();
    for (auto &l : connections) {
        closing.push_back(l->close());
    }
    for (auto &task : closing) {
        try {
            co_await task;
        } catch (...) {
        }
    }
    for (QTcpSocket *s : parked) {
        s->abort();
        s->deleteLater();
    }
    if (self) {
        qInfo().noquote() << QStringLiteral("ServerConnection disconnect: ") + self->describeLists();
    }
}

bool ServerConnection::release(const std::shared_ptr<TransferController> &controller) {
    const auto it = std::find(_controllers.begin(), _controllers.end(), controller);
    if (it == _controllers.end()) {
        return false;
    }
    const auto index = std::size_t(it - _controllers.begin());
    _controllers.erase(it);
    if (index < _connections.size()) {
        auto link = _connections[index];
        _connections.erase(_connections.begin() + std::ptrdiff_t(index));
        detach(link->close(), QStringLiteral("ServerConnection link close"));
    }
    if (_controllers.empty() && !_connecting) {
        // Idle again: the phones that waited meanwhile try again now.
        dropParked();
    }
    qInfo().noquote() << QStringLiteral("ServerConnection disconnect: ") + describeLists();
    return true;
}

QCoro::Task<void> ServerConnection::close() {
    QPointer<ServerConnection> self(this);
    _closing = true; // a socket that arrives from now on is closed at once
    co_await reset();
    if (!self) {
        co_return;
    }
    for (QTcpServer *server : std::exchange(self->_serverSockets, {})) {
        server->disconnect(self);
        server->close();
        server->deleteLater();
    }
    qInfo().noquote() << QStringLiteral("ServerConnection close: serverSockects = []");
}
