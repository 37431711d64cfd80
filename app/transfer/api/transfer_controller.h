// The abstract base of the controllers of one identified phone link. The
// listener keeps its live controllers through this base and only ever needs
// to end them; the record and link operations are added by the kinds.
#pragma once

#include "app/transfer/airdrop/ad_user.h"
#include "app/transfer/api/transfer_config.h"

#include <QCoro/QCoroTask>

class TransferController {
public:
    virtual ~TransferController() = default;

    /// The controller's folders of received files.
    const TransferConfig &config() const { return _config; }
    /// This PC as announced on the link.
    const ADUser &localUser() const { return _localUser; }

    /// Ends the link: goodbye messages, then the socket closes. Never throws.
    virtual QCoro::Task<void> close() = 0;

protected:
    TransferController(TransferConfig config, ADUser localUser)
        : _config(std::move(config)), _localUser(std::move(localUser)) {}
    /// For stand-ins that need neither (tests of the link's listener).
    TransferController() = default;

private:
    TransferConfig _config;
    ADUser _localUser;
};
