#include "host/ipc/host_link.h"

#include <QPointer>

#include <QDebug>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

HostLink::HostLink(QLocalSocket *socket, QObject *parent) : QObject(parent), _socket(socket) {
    socket->setParent(this);
    connect(socket, &QLocalSocket::readyRead, this, &HostLink::readAvailable);
    connect(socket, &QLocalSocket::disconnected, this, [this] {
        // A receiver of the last messages may drop this link outright.
        QPointer<HostLink> self(this);
        readAvailable(); // what arrived before the end still counts
        if (self) {
            markClosed();
        }
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        if (error == QLocalSocket::PeerClosedError || (_socket && _socket->state() != QLocalSocket::ConnectedState)) {
            markClosed();
        }
    });
    if (socket->state() != QLocalSocket::ConnectedState) {
        _open = false;
    } else if (socket->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(this, &HostLink::readAvailable, Qt::QueuedConnection);
    }
}

HostLink::~HostLink() {
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
}

HostLink *HostLink::fromDescriptor(int fd, QObject *parent) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return nullptr;
    }
    auto *socket = new QLocalSocket;
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        delete socket;
        ::close(fd);
        return nullptr;
    }
    return new HostLink(socket, parent);
}

void HostLink::send(const QCborMap &message) {
    if (!_open || !_socket) {
        return;
    }
    _socket->write(host_ipc::encodeFrame(message));
}

void HostLink::close() {
    if (_socket && _open) {
        _socket->flush();
        _socket->disconnectFromServer();
    }
    markClosed();
}

void HostLink::readAvailable() {
    if (!_socket) {
        return;
    }
    _decoder.append(_socket->readAll());
    QPointer<HostLink> self(this);
    while (self && _open) {
        std::optional<QCborMap> message = _decoder.next();
        if (!message) {
            break;
        }
        emit messageReceived(*message);
    }
    if (self && _decoder.failed()) {
        qWarning().noquote() << "HostLink: malformed frame, connection dropped";
        if (_socket) {
            _socket->abort();
        }
        markClosed();
    }
}

void HostLink::markClosed() {
    if (!_open) {
        return;
    }
    _open = false;
    emit closed();
}
