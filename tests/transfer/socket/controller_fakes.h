// Stand-ins for the two parts a controller drives (the shared file server and
// the link's receiver) that record every call in one shared log, and a maker
// of real links on loopback with the phone's end in the test.
#pragma once

#include "link_fixture.h"

#include "app/transfer/api/transfer_session.h"
#include "app/transfer/message/content_items_message.h"
#include "app/transfer/message/content_notify_message.h"
#include "app/transfer/socket/link_services.h"
#include "app/transfer/socket/socket_connection.h"

#include <QHash>
#include <QSet>
#include <QTcpServer>

namespace controllertest {

using Json = nlohmann::ordered_json;

class FakeFileServer : public LinkFileServer {
public:
    explicit FakeFileServer(std::shared_ptr<QStringList> log) : log(std::move(log)) {}

    std::shared_ptr<QStringList> log;
    quint16 boundPort = 4321;
    bool running = true;
    QSet<QString> served;
    QHash<QString, QStringList> sessions;
    std::shared_ptr<SendTransferIntercept> intercepter;
    bool hasGenerator = false;
    std::optional<QHostAddress> peer;
    std::shared_ptr<TransferSession> registered;

    quint16 port() const override { return running ? boundPort : 0; }
    QCoro::Task<> start(const void *) override {
        running = true;
        *log << "fs.start";
        co_return;
    }
    QCoro::Task<> close(const void *) override {
        running = false;
        *log << "fs.close";
        co_return;
    }
    QCoro::Task<> registTransferSession(std::shared_ptr<TransferSession> session, QString peerName) override {
        *log << "fs.regist " + QString::number(session->records().size()) + " " + peerName;
        registered = session;
        co_return;
    }
    QCoro::Task<bool> cancel(QString id) override {
        *log << "fs.cancel " + id;
        co_return served.contains(id);
    }
    QCoro::Task<QStringList> cancelSession(QString id) override {
        *log << "fs.cancelSession " + id;
        co_return sessions.value(id);
    }
    void notifyExisted(QString id) override { *log << "fs.exist " + id; }

protected:
    void applyIntercepter(std::shared_ptr<SendTransferIntercept> i, const void *) override {
        intercepter = std::move(i);
    }
    void applyDataReaderGenerator(std::optional<TransferDataReaderGenerator> g, const void *) override {
        hasGenerator = g.has_value();
    }
    void applyAllowedPeer(std::optional<QHostAddress> p, const void *) override { peer = std::move(p); }
};

class FakeReceiver : public LinkReceiver {
public:
    explicit FakeReceiver(std::shared_ptr<QStringList> log) : log(std::move(log)) {}

    std::shared_ptr<QStringList> log;
    QSet<QString> known;
    QHash<QString, QStringList> sessions;

    void receiveSession(std::shared_ptr<AndroidTransferSession> s) override {
        *log << "rx.session " + s->sessionId();
    }
    QCoro::Task<> receiveContentItems(std::shared_ptr<SocketTransferController>, ContentItemsMessage m) override {
        *log << "rx.items " + QString::number(m.message().size());
        co_return;
    }
    QCoro::Task<> receiveContentNotify(std::shared_ptr<SocketTransferController>, ContentNotifyMessage) override {
        *log << "rx.notify";
        co_return;
    }
    QCoro::Task<bool> cancel(QString id) override {
        *log << "rx.cancel " + id;
        co_return known.contains(id);
    }
    QCoro::Task<QStringList> cancelSession(QString id) override {
        *log << "rx.cancelSession " + id;
        co_return sessions.value(id);
    }
};

/// A real link on loopback: the PC's end as a SocketConnection, the phone's
/// end as a linktest::Phone.
struct LinkPair {
    std::shared_ptr<SocketConnection> link;
    std::unique_ptr<linktest::Phone> phone;
};

inline LinkPair makeLink(SocketConnectionOptions options = linktest::fastLink()) {
    QTcpServer server;
    server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    LinkPair pair;
    pair.phone = std::make_unique<linktest::Phone>();
    pair.phone->connectTo(QHostAddress(QStringLiteral("127.0.0.1")), server.serverPort());
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000)) {
        return pair;
    }
    QTcpSocket *socket = server.nextPendingConnection();
    socket->setParent(nullptr);
    pair.link = RawSocketClientConnectionImpl::create(socket, options);
    return pair;
}

/// The phone's frames of one msg_type, in order.
inline std::vector<Json> framesOf(const linktest::Phone &phone, const std::string &type) {
    std::vector<Json> out;
    for (const QByteArray &f : phone.frames) {
        const Json j = Json::parse(f.toStdString(), nullptr, false);
        if (j.is_object() && j.value("msg_type", "") == type) {
            out.push_back(j);
        }
    }
    return out;
}

inline std::vector<Json> allFrames(const linktest::Phone &phone) {
    std::vector<Json> out;
    for (const QByteArray &f : phone.frames) {
        out.push_back(Json::parse(f.toStdString(), nullptr, false));
    }
    return out;
}

/// The "message" payload of a frame (sent as a text holding JSON).
inline Json payloadOf(const Json &frame) {
    const Json &m = frame.at("message");
    return m.is_string() ? Json::parse(m.get<std::string>()) : m;
}

} // namespace controllertest
