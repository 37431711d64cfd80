#include "app/analytics/src/borvi/borvi_collector.h"

#include "app/analytics/src/analytics.h"
#include "app/analytics/src/borvi/borvi_db_provider.h"
#include "app/analytics/src/borvi/borvi_upload.h"
#include "app/common/async.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

BorviCollector::~BorviCollector() {
    delete _timer.data();
}

qint64 BorviCollector::now() {
    return QDateTime::currentMSecsSinceEpoch();
}

void BorviCollector::onPageInEvent(const QString &name, const Json &) {
    onCollect(BorviEvent{now(), EventType::PageIn, name, Json::object()});
}

void BorviCollector::onPageOutEvent(const QString &name, const Json &) {
    onCollect(BorviEvent{now(), EventType::PageOut, name, Json::object()});
}

void BorviCollector::onLogEvent(const QString &name, const Json &parameters) {
    onCollect(BorviEvent{now(), EventType::Custom, name, parameters.is_object() ? parameters : Json::object()});
}

void BorviCollector::onCollect(BorviEvent event) {
    std::weak_ptr<BorviCollector> self = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, event = std::move(event)]() mutable {
            if (auto collector = self.lock()) {
                detach(collector->collect(std::move(event)), QStringLiteral("BorviCollector onCollect"));
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<> BorviCollector::collect(BorviEvent event) {
    auto keep = shared_from_this();
    const qsizetype waiting = _buffer.size();
    _buffer.append(std::move(event));
    const BaseOptions &options = *Analytics::options().borviOptions;
    if (waiting >= options.waitCount) {
        qInfo().noquote() << "BorviCollector onCollect > waitCount";
        co_await _doSave();
        _resetTimer();
    } else {
        qInfo().noquote() << "BorviCollector onCollect < waitCount";
        if (!_timer) {
            qInfo().noquote() << "BorviCollector onCollect init timer";
            _timer = new QTimer();
            _timer->setInterval(int(options.waitPeriod));
            std::weak_ptr<BorviCollector> self = weak_from_this();
            QObject::connect(_timer.data(), &QTimer::timeout, _timer.data(), [self] {
                auto tick = [](std::weak_ptr<BorviCollector> weak) -> QCoro::Task<> {
                    auto collector = weak.lock();
                    if (!collector) co_return;
                    qInfo().noquote() << "BorviCollector onCollect periodic save";
                    co_await collector->_doSave();
                    collector->_resetTimer();
                };
                detach(tick(self), QStringLiteral("BorviCollector periodic save"));
            });
            _timer->start();
        }
    }
    BorviUpload::instance().tryUploadPeriodic();
}

void BorviCollector::_resetTimer() {
    if (_timer && _timer->isActive()) {
        _timer->stop();
        _timer->deleteLater();
        _timer = nullptr;
    }
}

QCoro::Task<> BorviCollector::_doSave() {
    auto keep = shared_from_this();
    std::shared_ptr<BorviOptions> options = Analytics::options().borviOptions;
    BorviHeader header = co_await options->generateBorviHeader();
    if (!header.sdkVer) header.sdkVer = 104;
    if (!header.commitTime) header.commitTime = now();
    header.netType = 0;
    // The hand-over: everything buffered now belongs to this save.
    QList<BorviEvent> events = std::move(_buffer);
    _buffer.clear();
    if (events.isEmpty()) {
        co_return;
    }
    BorviLog log;
    log.header = header.toJsonText();
    log.events = BorviEvent::serializes(events);
    co_await BorviDbProvider::instance().saveItems(log);
}
