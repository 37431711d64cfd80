#include "app/transfer/socket/link_services.h"

#include "app/transfer/api/receiver.h"
#include "app/transfer/socket/socket_transfer_controller.h"
#include "app/transfer/webserver/web_file_server.h"

#include <QDebug>
#include <QHash>

namespace {

// The application's file server. Each link is one of the server's own owner
// tokens, so the server keeps the same book (it also drops an older link's
// records once a newer link uses it).
class ProductFileServer : public LinkFileServer {
public:
    quint16 port() const override { return quint16(server().port()); }
    QCoro::Task<> start(const void *owner) override {
        const WebFileServer::Owner token = tokenOf(owner);
        co_await server().start(token);
    }
    QCoro::Task<> close(const void *owner) override {
        const WebFileServer::Owner token = tokenOf(owner);
        co_await server().close(token);
    }
    void forget(const void *owner) override { _tokens.remove(owner); }
    QCoro::Task<> registTransferSession(std::shared_ptr<TransferSession> session, QString peerName) override {
        co_await server().registTransferSession(std::move(session), std::move(peerName));
    }
    QCoro::Task<bool> cancel(QString recordId) override {
        const bool found = co_await server().cancel(std::move(recordId));
        co_return found;
    }
    QCoro::Task<QStringList> cancelSession(QString sessionId) override {
        const QStringList ids = server().cancelSession(sessionId);
        co_return ids;
    }
    void notifyExisted(QString recordId) override {
        detach(server().notifyExisted(std::move(recordId)), QStringLiteral("WebFileServer notifyExisted"));
    }

protected:
    void applyIntercepter(std::shared_ptr<SendTransferIntercept> intercepter, const void *owner) override {
        server().setupIntercepter(std::move(intercepter), tokenOf(owner));
    }
    void applyDataReaderGenerator(std::optional<TransferDataReaderGenerator> generator, const void *owner) override {
        server().setupDataReaderGenerator(std::move(generator), tokenOf(owner));
    }
    void applyAllowedPeer(std::optional<QHostAddress> peer, const void *owner) override {
        if (peer) {
            server().setAllowedPeer(*peer, tokenOf(owner));
        } else {
            server().clearAllowedPeer(tokenOf(owner));
        }
    }

private:
    static WebFileServer &server() { return WebFileServer::shared(); }
    WebFileServer::Owner tokenOf(const void *owner) {
        if (!owner) {
            return WebFileServer::kNoOwner;
        }
        auto it = _tokens.find(owner);
        if (it == _tokens.end()) {
            it = _tokens.insert(owner, WebFileServer::newOwner());
        }
        return it.value();
    }
    QHash<const void *, WebFileServer::Owner> _tokens;
};

class ProductReceiver : public LinkReceiver {
public:
    explicit ProductReceiver(std::shared_ptr<Receiver> receiver) : _receiver(std::move(receiver)) {}

    void receiveSession(std::shared_ptr<AndroidTransferSession> session) override {
        _receiver->receiveSession(std::move(session));
    }
    QCoro::Task<> receiveContentItems(std::shared_ptr<SocketTransferController> controller,
                                      ContentItemsMessage message) override {
        auto receiver = _receiver;
        co_await receiver->receiveContentItems(controller.get(), std::move(message));
    }
    QCoro::Task<> receiveContentNotify(std::shared_ptr<SocketTransferController> controller,
                                       ContentNotifyMessage message) override {
        _receiver->receiveContentNotify(controller.get(), message);
        co_return;
    }
    QCoro::Task<bool> cancel(QString recordId) override {
        const bool found = _receiver->cancel(recordId);
        co_return found;
    }
    QCoro::Task<QStringList> cancelSession(QString sessionId) override {
        const QStringList ids = _receiver->cancelSession(sessionId);
        co_return ids;
    }

private:
    std::shared_ptr<Receiver> _receiver;
};

std::shared_ptr<LinkFileServer> &sharedServer() {
    static std::shared_ptr<LinkFileServer> server;
    return server;
}

LinkReceiver::Factory &receiverFactory() {
    static LinkReceiver::Factory factory = [](ReceiverSettings settings) { return LinkReceiver::make(std::move(settings)); };
    return factory;
}

} // namespace

std::shared_ptr<LinkFileServer> LinkFileServer::shared() {
    auto &server = sharedServer();
    if (!server) {
        server = std::make_shared<ProductFileServer>();
    }
    return server;
}

std::shared_ptr<LinkFileServer> LinkFileServer::setShared(std::shared_ptr<LinkFileServer> server) {
    return std::exchange(sharedServer(), std::move(server));
}

void LinkFileServer::setupIntercepter(std::shared_ptr<SendTransferIntercept> intercepter, const void *owner) {
    _intercepterOwner = intercepter ? owner : nullptr;
    applyIntercepter(std::move(intercepter), owner);
}

void LinkFileServer::clearIntercepter(const void *owner) {
    if (owner && _intercepterOwner == owner) {
        _intercepterOwner = nullptr;
        applyIntercepter(nullptr, owner);
    }
}

void LinkFileServer::setupDataReaderGenerator(TransferDataReaderGenerator generator, const void *owner) {
    _generatorOwner = generator ? owner : nullptr;
    applyDataReaderGenerator(
        generator ? std::optional<TransferDataReaderGenerator>(std::move(generator)) : std::nullopt, owner);
}

void LinkFileServer::clearDataReaderGenerator(const void *owner) {
    if (owner && _generatorOwner == owner) {
        _generatorOwner = nullptr;
        applyDataReaderGenerator(std::nullopt, owner);
    }
}

void LinkFileServer::claim(const void *owner, std::optional<QHostAddress> peer) {
    _user = owner;
    if (peer) {
        _peerOwner = owner;
        applyAllowedPeer(std::move(peer), owner);
    }
}

bool LinkFileServer::release(const void *owner) {
    if (!owner) {
        return false;
    }
    // The peer this link allowed goes in any case: while a newer link is
    // being set up, nobody is allowed until it is attached.
    if (_peerOwner == owner) {
        _peerOwner = nullptr;
        applyAllowedPeer(std::nullopt, owner);
    }
    if (_user != owner) {
        return false;
    }
    _user = nullptr;
    return true;
}

LinkReceiver::Factory LinkReceiver::factory() {
    return receiverFactory();
}

LinkReceiver::Factory LinkReceiver::setFactory(Factory factory) {
    return std::exchange(receiverFactory(), std::move(factory));
}

std::shared_ptr<LinkReceiver> LinkReceiver::of(std::shared_ptr<Receiver> receiver) {
    if (!receiver) {
        return nullptr;
    }
    return std::make_shared<ProductReceiver>(std::move(receiver));
}

std::shared_ptr<LinkReceiver> LinkReceiver::make(ReceiverSettings settings) {
    Receiver::Peer peer;
    peer.address = settings.peerAddress;
    peer.announcedIp = settings.announcedIp;
    peer.httpPort = settings.httpPort;
    Receiver::Options options;
    options.intercepter = std::move(settings.intercepter);
    options.maxConcurrentCount = settings.maxConcurrentCount;
    return of(Receiver::create(settings.allowApk, std::move(peer), std::move(settings.config),
                               std::move(settings.dataWriterGenerator), std::move(settings.listener),
                               std::move(settings.peerName), std::move(options)));
}
