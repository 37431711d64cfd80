// The application's header generator: a new BorviHeader filled from facts
// about this PC and this installation, each awaited in the header's order.
#pragma once

#include "app/analytics/src/borvi/borvi_header.h"

#include <QCoro/QCoroTask>

class BorviHeaderWrapper {
public:
    QCoro::Task<BorviHeader> toBorviHeader();
    /// A new time-based id in upper case without its dashes.
    static QString compactId();
    /// The local zone's offset from UTC in milliseconds, now.
    static qint64 timeZoneOffset();
};
