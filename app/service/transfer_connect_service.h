// The application's single owner of the control-link listener. Screens
// register, per controller kind, the function that takes over a new phone
// link, and start or stop the service; for every link the listener accepts,
// the service starts the file server, describes this PC for the address the
// phone reached, runs the identity exchange and hands the controller to the
// function registered for its exact kind.
#pragma once

#include "app/common/async.h"
#include "app/transfer/api/document_factory.h"
#include "app/transfer/socket/link_services.h"
#include "app/transfer/socket/server_connection.h"
#include "app/transfer/socket/socket_transfer_controller.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

class TransferConnectService {
public:
    using Handler = std::function<void(std::shared_ptr<SocketTransferController>)>;
    /// Makes this PC's user for (the address the phone reached, the file
    /// server's port).
    using LocalUserMaker = std::function<QCoro::Task<ADUser>(QString ip, QString httpPort)>;
    using DocumentFactoryMaker = std::function<QCoro::Task<std::shared_ptr<DocumentFactory>>()>;

    struct Options {
        /// The listener's port, addresses and timings (the product's by default).
        ServerConnectionOptions listener;
        /// Default: Application::makeUser.
        LocalUserMaker makeUser;
        /// Default: the receive folder and its temporary folder of
        /// WindowsUserDirectory.
        DocumentFactoryMaker makeDocumentFactory;
        /// Default: LinkFileServer::shared().
        std::shared_ptr<LinkFileServer> fileServer;
    };

    /// The one instance, made on first use.
    static TransferConnectService &shared();

    /// Starts making the document factory at once, without waiting.
    explicit TransferConnectService(Options options = {});
    ~TransferConnectService();
    TransferConnectService(const TransferConnectService &) = delete;
    TransferConnectService &operator=(const TransferConnectService &) = delete;

    /// Stores `handler` for controllers of exactly the class T; a later
    /// registration for T replaces it. A registration for the base class
    /// never receives a controller.
    template <typename T = SocketTransferController>
    void registerHandler(std::function<void(std::shared_ptr<T>)> handler) {
        _handlers[std::type_index(typeid(T))] = [handler = std::move(handler)](
                                                    std::shared_ptr<SocketTransferController> controller) {
            if (handler) {
                handler(std::static_pointer_cast<T>(std::move(controller)));
            }
        };
    }

    /// Closes a running listener first, then listens anew (not waited for).
    QCoro::Task<> start();
    /// Closes the listener with every controller (goodbyes included), every
    /// link and parked socket. Nothing when not listening.
    QCoro::Task<> stop();

    /// Hands a new controller to the function of its exact class; none does
    /// nothing. A controller that nobody takes over is closed, and its slot
    /// in the listener freed, when its link ends.
    void _onConnect(std::shared_ptr<SocketTransferController> controller);

    /// The shared document factory of ordinary transfers.
    SharedFuture<std::shared_ptr<DocumentFactory>> documentFactoryFuture() const { return _documentFactory->future(); }
    /// The running listener, none before start and after stop.
    ServerConnection *serverConnection() const { return _serverConnection.get(); }
    const std::shared_ptr<LinkFileServer> &fileServer() const { return _fileServer; }

private:
    static QCoro::Task<std::shared_ptr<TransferController>> accept(TransferConnectService *self, QHostAddress local,
                                                                   std::shared_ptr<SocketConnection> link);
    static QCoro::Task<> makeFactory(DocumentFactoryMaker maker,
                                     std::shared_ptr<Promise<std::shared_ptr<DocumentFactory>>> promise);
    void releaseUnhandled(const std::shared_ptr<SocketTransferController> &controller);

    struct Deleter {
        void operator()(ServerConnection *connection) const;
    };

    Options _options;
    std::shared_ptr<LinkFileServer> _fileServer;
    std::unordered_map<std::type_index, Handler> _handlers;
    std::shared_ptr<Promise<std::shared_ptr<DocumentFactory>>> _documentFactory =
        std::make_shared<Promise<std::shared_ptr<DocumentFactory>>>();
    std::shared_ptr<ServerConnection> _serverConnection;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
