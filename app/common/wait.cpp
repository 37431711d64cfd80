#include "app/common/wait.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <chrono>

QCoro::Task<> wait() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(std::chrono::milliseconds(1));
    co_await timer;
}
