// The direction of a session as seen from the PC, stored and sent as its text.
#pragma once

#include "app/base/enumerated.h"

class TransferType : public Enumerated {
public:
    explicit TransferType(QString value) : Enumerated(std::move(value)) {}

    static const TransferType send;
    static const TransferType receive;
};

inline const TransferType TransferType::send{QStringLiteral("send")};
inline const TransferType TransferType::receive{QStringLiteral("receive")};
