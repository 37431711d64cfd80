// The state of one transfer record, stored in the history and compared by
// its text. A value read from a stored row keeps its text even when it is
// none of the constants below (it then equals none of them).
#pragma once

#include "app/base/enumerated.h"

class TransferState : public Enumerated {
public:
    explicit TransferState(QString value) : Enumerated(std::move(value)) {}

    /// Announced or queued; no byte has moved.
    static const TransferState waiting;
    /// Bytes are moving. The wire spelling has one "r".
    static const TransferState transfering;
    /// Arrived completely, or the peer already had it.
    static const TransferState finished;
    static const TransferState failure;
    static const TransferState cancelled;
};

inline const TransferState TransferState::waiting{QStringLiteral("waiting")};
inline const TransferState TransferState::transfering{QStringLiteral("transfering")};
inline const TransferState TransferState::finished{QStringLiteral("finished")};
inline const TransferState TransferState::failure{QStringLiteral("failure")};
inline const TransferState TransferState::cancelled{QStringLiteral("cancelled")};
