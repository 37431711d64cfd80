// The transfer screen's view of an ordinary phone link: the controller the
// connection service handed to the main window, seen through the few
// operations the screen uses. It keeps the controller alive as long as the
// page holds it.
#pragma once

#include "app/transfer_pc_ui/src/page/gate/transfer_gate_link.h"

#include <memory>

class AndroidTransferController;

class AndroidTransferGateLink final : public TransferGateLink {
public:
    explicit AndroidTransferGateLink(std::shared_ptr<AndroidTransferController> controller);

    void listen(std::shared_ptr<TransferListener> listener) override;
    QCoro::Task<std::shared_ptr<TransferSession>> send(TransferRecordList records) override;
    QCoro::Task<> cancel(std::shared_ptr<TransferRecord> record) override;
    QCoro::Task<> close() override;
    void addConnectionListener(ConnectionListener listener) override;
    QCoro::Task<QString> validFileDirPath() override;
    const ADUser &localUser() const override;
    std::optional<ADUser> peer() const override;

    const std::shared_ptr<AndroidTransferController> &controller() const { return _controller; }

private:
    std::shared_ptr<AndroidTransferController> _controller;
};
