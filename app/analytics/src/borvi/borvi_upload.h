// The upload of stored batches to the collector service: a periodic tick
// sends the 50 oldest batches in one gzip-compressed, enveloped POST and
// deletes them once the service confirms the exact body length. One tick at
// a time; a stalled timer is replaced when the next event is collected.
#pragma once

#include "app/analytics/src/borvi/borvi_header.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

struct BorviResponse {
    qint64 code = 0;
    qint64 len = 0;
    /// {code: c, len: l}
    QString describe() const;
};

class BorviUpload {
public:
    static BorviUpload &instance();

    /// Send and receive time-out of the upload request.
    static std::chrono::milliseconds requestTimeout;
    /// The clock of the stall rule (epoch milliseconds); tests may replace it.
    static std::function<qint64()> clock;

    void tryUploadPeriodic();
    QTimer *_upload();
    static QList<BorviLogExt> restoreBorviLogs(const QList<BorviLog> &logs);
    QCoro::Task<bool> post(QList<BorviLogExt> logs);

    /// One tick (what the timer runs).
    QCoro::Task<> tick();

    qint64 lastFinishedTick() const { return _lastFinished; }
    bool isBusy() const { return _busy; }
    bool hasTimer() const { return _timer != nullptr; }
    /// How many ticks found the previous one still running.
    int skippedTicks() const { return _skipped; }
    /// Stops the timer and forgets the state (tests).
    void reset();

private:
    qint64 _lastFinished = -1;
    bool _busy = false;
    int _skipped = 0;
    QPointer<QTimer> _timer;
    quint64 _generation = 0;
};
