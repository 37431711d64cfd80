#include "app/transfer/socket/link_services.h"

#include <QDebug>

namespace {

// Stands in while the application has no file server wired in: nothing is
// bound, nothing is registered, every cancel finds nothing.
class UnboundFileServer : public LinkFileServer {
public:
    quint16 port() const override { return 0; }
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> close() override { co_return; }
    QCoro::Task<> registTransferSession(std::shared_ptr<TransferSession>, QString) override { co_return; }
    QCoro::Task<bool> cancel(QString) override { co_return false; }
    QCoro::Task<QStringList> cancelSession(QString) override { co_return QStringList(); }
    void notifyExisted(QString) override {}

protected:
    void applyIntercepter(std::shared_ptr<SendTransferIntercept>) override {}
    void applyDataReaderGenerator(std::optional<TransferDataReaderGenerator>) override {}
    void applyAllowedPeer(std::optional<QHostAddress>) override {}
};

std::shared_ptr<LinkFileServer> &sharedServer() {
    static std::shared_ptr<LinkFileServer> server;
    return server;
}

LinkReceiver::Factory &receiverFactory() {
    static LinkReceiver::Factory factory;
    return factory;
}

} // namespace

std::shared_ptr<LinkFileServer> LinkFileServer::shared() {
    auto &server = sharedServer();
    if (!server) {
        server = std::make_shared<UnboundFileServer>();
    }
    return server;
}

std::shared_ptr<LinkFileServer> LinkFileServer::setShared(std::shared_ptr<LinkFileServer> server) {
    return std::exchange(sharedServer(), std::move(server));
}

void LinkFileServer::setupIntercepter(std::shared_ptr<SendTransferIntercept> intercepter, const void *owner) {
    _intercepterOwner = intercepter ? owner : nullptr;
    applyIntercepter(std::move(intercepter));
}

void LinkFileServer::clearIntercepter(const void *owner) {
    if (owner && _intercepterOwner == owner) {
        _intercepterOwner = nullptr;
        applyIntercepter(nullptr);
    }
}

void LinkFileServer::setupDataReaderGenerator(TransferDataReaderGenerator generator, const void *owner) {
    _generatorOwner = generator ? owner : nullptr;
    applyDataReaderGenerator(generator ? std::optional<TransferDataReaderGenerator>(std::move(generator))
                                       : std::nullopt);
}

void LinkFileServer::clearDataReaderGenerator(const void *owner) {
    if (owner && _generatorOwner == owner) {
        _generatorOwner = nullptr;
        applyDataReaderGenerator(std::nullopt);
    }
}

void LinkFileServer::claim(const void *owner, std::optional<QHostAddress> peer) {
    _user = owner;
    if (peer) {
        _peerOwner = owner;
        applyAllowedPeer(std::move(peer));
    }
}

bool LinkFileServer::release(const void *owner) {
    if (!owner || _user != owner) {
        return false;
    }
    _user = nullptr;
    if (_peerOwner == owner) {
        _peerOwner = nullptr;
        applyAllowedPeer(std::nullopt);
    }
    return true;
}

LinkReceiver::Factory LinkReceiver::factory() {
    return receiverFactory();
}

LinkReceiver::Factory LinkReceiver::setFactory(Factory factory) {
    return std::exchange(receiverFactory(), std::move(factory));
}
