// One connection between two of the host's processes, carrying framed CBOR
// messages in both directions on the event loop of the thread that owns it.
#pragma once

#include "host/ipc/host_frame.h"

#include <QCborMap>
#include <QObject>
#include <QPointer>

class QLocalSocket;

class HostLink : public QObject {
    Q_OBJECT
public:
    /// Takes over a connected socket (and becomes its parent).
    explicit HostLink(QLocalSocket *socket, QObject *parent = nullptr);
    ~HostLink() override;

    /// Over an already connected socket descriptor (a socket pair's end);
    /// null when the descriptor is no usable socket. Takes the descriptor.
    static HostLink *fromDescriptor(int fd, QObject *parent = nullptr);

    void send(const QCborMap &message);
    bool isOpen() const { return _open; }
    /// Ends the connection; closed() follows.
    void close();

signals:
    void messageReceived(const QCborMap &message);
    /// The peer went away, or sent something that is not a frame.
    void closed();

private:
    void readAvailable();
    void markClosed();

    QPointer<QLocalSocket> _socket;
    host_ipc::FrameDecoder _decoder;
    bool _open = true;
};
