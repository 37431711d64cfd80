// A one-millisecond pause; the main window waits this long between two page
// switches.
#pragma once

#include <QCoro/QCoroTask>

/// Completes 1 ms after the call.
QCoro::Task<> wait();
