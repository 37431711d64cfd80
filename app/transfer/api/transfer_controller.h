// The abstract base of the controllers of one identified phone link. The
// listener keeps its live controllers through this base and only ever needs
// to end them; the record and link operations are added by the kinds.
#pragma once

#include <QCoro/QCoroTask>

class TransferController {
public:
    virtual ~TransferController() = default;

    /// Ends the link: goodbye messages, then the socket closes. Never throws.
    virtual QCoro::Task<void> close() = 0;
};
