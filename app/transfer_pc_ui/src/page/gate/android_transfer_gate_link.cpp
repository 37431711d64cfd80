#include "app/transfer_pc_ui/src/page/gate/android_transfer_gate_link.h"

#include "app/transfer/api/document_factory.h"
#include "app/transfer/socket/socket_transfer_controller.h"

AndroidTransferGateLink::AndroidTransferGateLink(std::shared_ptr<AndroidTransferController> controller)
    : _controller(std::move(controller)) {}

void AndroidTransferGateLink::listen(std::shared_ptr<TransferListener> listener) {
    _controller->listen(std::move(listener));
}

QCoro::Task<std::shared_ptr<TransferSession>> AndroidTransferGateLink::send(TransferRecordList records) {
    // The controller keeps the list object itself as the session's list.
    auto list = std::make_shared<TransferRecordList>(std::move(records));
    std::shared_ptr<AndroidTransferController> controller = _controller;
    std::shared_ptr<TransferSession> session = co_await controller->send(list);
    co_return session;
}

QCoro::Task<> AndroidTransferGateLink::cancel(std::shared_ptr<TransferRecord> record) {
    std::shared_ptr<AndroidTransferController> controller = _controller;
    co_await controller->cancel(std::move(record));
}

QCoro::Task<> AndroidTransferGateLink::close() {
    std::shared_ptr<AndroidTransferController> controller = _controller;
    co_await controller->close();
}

void AndroidTransferGateLink::addConnectionListener(ConnectionListener listener) {
    _controller->addConnectionStateListener(std::move(listener));
}

QCoro::Task<QString> AndroidTransferGateLink::validFileDirPath() {
    std::shared_ptr<DocumentFactory> factory = _controller->config().documentFactory;
    QString folder = co_await factory->validFileDirPath();
    co_return folder;
}

const ADUser &AndroidTransferGateLink::localUser() const {
    return _controller->localUser();
}

std::optional<ADUser> AndroidTransferGateLink::peer() const {
    return _controller->remoteUser();
}
