// Shared pieces of the control-link tests: short timings, a console
// recorder, frames, and a phone-side client that collects the PC's frames.
#pragma once

#include "app/transfer/socket/reader.h"
#include "app/transfer/socket/socket_connection.h"
#include "app/transfer/socket/socket_message_packet.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace linktest {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

/// Timings short enough for tests, far enough apart for a loaded machine.
inline SocketConnectionOptions fastLink() {
    SocketConnectionOptions o;
    o.heartbeatInterval = 50ms;
    o.silenceLimit = 600ms;
    o.identityDeadline = 700ms;
    o.closeGrace = 1000ms;
    return o;
}

/// Every console line printed while it lives.
class Console {
public:
    Console() {
        current() = this;
        _previous = qInstallMessageHandler(&Console::handle);
    }
    ~Console() {
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    QStringList lines;
    int count(const QString &line) const { return int(lines.count(line)); }
    int countStarting(const QString &prefix) const {
        int n = 0;
        for (const QString &l : lines) {
            n += l.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }

private:
    static Console *&current() {
        static Console *c = nullptr;
        return c;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (current()) {
            current()->lines << text;
        }
        if (type == QtFatalMsg) {
            abort();
        }
    }
    QtMessageHandler _previous = nullptr;
};

inline QByteArray frame(const Json &object) {
    Json copy = object;
    return SocketMessagePacket::packetData(&copy);
}
inline QByteArray heartbeat() { return SocketMessagePacket::packetData(); }
inline QByteArray rawFrame(quint8 type, const QByteArray &body) {
    QByteArray out;
    out.append(char(1));
    out.append(char(type));
    const quint32 n = quint32(body.size());
    for (int i = 0; i < 4; ++i) {
        out.append(char((n >> (8 * i)) & 0xFF));
    }
    return out + body;
}

inline Json presence(const QString &from, bool isPresence = true) {
    Json p = Json::object();
    p["msg_type"] = "user_presence";
    p["from"] = from.toStdString();
    p["to"] = "";
    p["presence"] = isPresence;
    p["ip"] = "127.0.0.1";
    p["force_response"] = true;
    return p;
}

/// The phone's end of a link: connects, writes, and cuts what the PC sends
/// back into frames.
class Phone : public QObject {
public:
    explicit Phone(QObject *parent = nullptr) : QObject(parent), reader(Reader::fromMode()) {
        reader->stream().listen([this](const SocketMessagePacket &p) {
            if (p.type() == SocketMessagePacket::heartbeatType) {
                ++heartbeats;
            } else {
                frames.push_back(p.data());
            }
        });
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            if (!slow) {
                reader->read(socket.readAll());
            }
        });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { ++closes; });
    }

    bool connectTo(const QHostAddress &address, quint16 port) {
        socket.connectToHost(address, port);
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void write(const QByteArray &bytes) { socket.write(bytes); }
    /// Reads at most `n` bytes of what has arrived (a slow phone).
    void readSome(qint64 n) { reader->read(socket.read(n)); }
    bool waitClosed(int ms = 5000) {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }

    QTcpSocket socket;
    std::unique_ptr<Reader> reader;
    std::vector<QByteArray> frames;
    int heartbeats = 0;
    int closes = 0;
    bool slow = false;
};

} // namespace linktest
