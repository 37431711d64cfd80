#include "app/service/transfer_connect_service.h"

#include "app/utility/application.h"
#include "app/utility/user_directory.h"

#include <QDebug>

namespace {

QCoro::Task<std::shared_ptr<DocumentFactory>> windowsDocumentFactory() {
    const QString file = co_await WindowsUserDirectory::file();
    const QString fileTemp = co_await WindowsUserDirectory::fileTemp();
    co_return std::make_shared<WindowsDocumentFactory>(fileTemp, file);
}

} // namespace

TransferConnectService &TransferConnectService::shared() {
    static TransferConnectService *service = new TransferConnectService(); // lives as long as the instance
    return *service;
}

TransferConnectService::TransferConnectService(Options options) : _options(std::move(options)) {
    if (!_options.makeUser) {
        _options.makeUser = [](QString ip, QString httpPort) { return Application::makeUser(ip, httpPort); };
    }
    if (!_options.makeDocumentFactory) {
        _options.makeDocumentFactory = [] { return windowsDocumentFactory(); };
    }
    _fileServer = _options.fileServer ? _options.fileServer : LinkFileServer::shared();
    // The maker holds the promise too: a service destroyed first breaks
    // nobody.
    detach(makeFactory(_options.makeDocumentFactory, _documentFactory),
           QStringLiteral("TransferConnectService document factory"));
}

TransferConnectService::~TransferConnectService() { _alive.reset(); }

QCoro::Task<> TransferConnectService::makeFactory(DocumentFactoryMaker maker,
                                                  std::shared_ptr<Promise<std::shared_ptr<DocumentFactory>>> promise) {
    try {
        auto making = maker();
        std::shared_ptr<DocumentFactory> factory = co_await making;
        if (!factory) {
            throw std::runtime_error("no document factory");
        }
        promise->setValue(std::move(factory));
    } catch (...) {
        promise->setException(std::current_exception());
    }
}

void TransferConnectService::Deleter::operator()(ServerConnection *connection) const {
    if (connection) {
        connection->deleteLater();
    }
}

QCoro::Task<> TransferConnectService::start() {
    std::weak_ptr<bool> alive = _alive;
    if (_serverConnection) {
        co_await stop();
        if (!alive.lock()) {
            co_return;
        }
    }
    std::shared_ptr<ServerConnection> listener(new ServerConnection(_options.listener), Deleter());
    _serverConnection = listener;
    listener->listen([this](QHostAddress local, std::shared_ptr<SocketConnection> link) {
        return accept(this, std::move(local), std::move(link));
    });
}

QCoro::Task<> TransferConnectService::stop() {
    auto listener = _serverConnection;
    if (!listener) {
        co_return;
    }
    std::weak_ptr<bool> alive = _alive;
    co_await listener->close();
    if (alive.lock() && _serverConnection == listener) {
        _serverConnection.reset();
    }
}

QCoro::Task<std::shared_ptr<TransferController>>
TransferConnectService::accept(TransferConnectService *self, QHostAddress local, std::shared_ptr<SocketConnection> link) {
    std::weak_ptr<bool> alive = self->_alive;
    auto fileServer = self->_fileServer;
    auto makeUser = self->_options.makeUser;
    auto factoryFuture = self->documentFactoryFuture();
    // This link uses the file server from now on: an older link's goodbye
    // does not stop it under the exchange.
    fileServer->claim(link.get());
    std::shared_ptr<SocketTransferController> controller;
    std::exception_ptr failure;
    try {
        co_await fileServer->start(link.get());
        const ADUser localUser = co_await makeUser(local.toString(), QString::number(fileServer->port()));
        std::shared_ptr<DocumentFactory> factory = co_await factoryFuture;
        controller = co_await SocketTransferController::exchangeIdentities(TransferConfig{factory}, link, localUser);
    } catch (...) {
        failure = std::current_exception();
    }
    // The controller, if any, uses the server under its own name from now on.
    fileServer->release(link.get());
    fileServer->forget(link.get());
    if (failure) {
        std::rethrow_exception(failure); // the listener closes the link
    }
    if (alive.lock()) {
        self->_onConnect(controller);
    }
    co_return controller;
}

void TransferConnectService::_onConnect(std::shared_ptr<SocketTransferController> controller) {
    if (!controller) {
        return;
    }
    const auto &object = *controller;
    const auto it = _handlers.find(std::type_index(typeid(object)));
    if (it != _handlers.end()) {
        auto handler = it->second;
        handler(std::move(controller));
        return;
    }
    // Nobody takes this link over. It stays (heartbeat, presence answers)
    // until the phone goes; then it is closed and the listener takes the
    // next phone.
    std::weak_ptr<SocketTransferController> weak = controller;
    std::weak_ptr<bool> alive = _alive;
    controller->addConnectionStateListener([this, weak, alive](ADConnectionState state, const QString &) {
        if (state != ADConnectionState::notConnected || !alive.lock()) {
            return;
        }
        if (auto c = weak.lock()) {
            releaseUnhandled(c);
        }
    });
}

void TransferConnectService::releaseUnhandled(const std::shared_ptr<SocketTransferController> &controller) {
    qInfo().noquote() << QStringLiteral("TransferConnectService: a link that no screen took over has ended, close");
    if (auto *listener = _serverConnection.get()) {
        listener->release(controller);
    }
    detach(controller->close(), QStringLiteral("TransferConnectService close"));
}
