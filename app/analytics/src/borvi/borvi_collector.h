// The collector the application installs: every call becomes a BorviEvent in
// a buffer; the buffer is saved as one batch when an event arrives while
// `waitCount` are already waiting, or `waitPeriod` after the event that
// started the wait.
//
// Hand-over: a save takes the buffer only once its header is ready, all of
// it at that moment, and leaves an empty buffer behind; events that arrive
// later belong to the next save. Overlapping saves therefore never store an
// event twice or drop one (a save that finds the buffer empty stores
// nothing).
#pragma once

#include "app/analytics/src/borvi/borvi_event.h"
#include "app/analytics/src/options.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <memory>

class BorviCollector : public BaseCollector, public std::enable_shared_from_this<BorviCollector> {
public:
    ~BorviCollector() override;

    void onPageInEvent(const QString &name, const Json &parameters) override;
    void onPageOutEvent(const QString &name, const Json &parameters) override;
    void onLogEvent(const QString &name, const Json &parameters) override;

    /// Schedules the collection of the event on a later turn of the loop.
    void onCollect(BorviEvent event);

    const QList<BorviEvent> &buffer() const { return _buffer; }
    int count() const { return int(_buffer.size()); }
    bool isWaiting() const { return _timer && _timer->isActive(); }

    static qint64 now();

private:
    QCoro::Task<> collect(BorviEvent event);
    QCoro::Task<> _doSave();
    void _resetTimer();

    QList<BorviEvent> _buffer;
    QPointer<QTimer> _timer;
};
