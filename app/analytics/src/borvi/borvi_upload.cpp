#include "app/analytics/src/borvi/borvi_upload.h"

#include "app/analytics/src/analytics.h"
#include "app/analytics/src/borvi/borvi_db_provider.h"
#include "app/analytics/src/borvi/borvi_event.h"
#include "app/analytics/src/utils/zurbel.h"
#include "app/common/async.h"
#include "app/transfer/message/json_read.h"
#include "app/utility/service_http.h"
#include "app/utility/service_settings.h"

#include <QDateTime>
#include <QDebug>

std::chrono::milliseconds BorviUpload::requestTimeout{60000};
std::function<qint64()> BorviUpload::clock = [] { return QDateTime::currentMSecsSinceEpoch(); };

namespace {

void say(const QString &line) {
    qInfo().noquote() << ServiceSettings::redact(line);
}

} // namespace

QString BorviResponse::describe() const {
    return QStringLiteral("{code: %1, len: %2}").arg(code).arg(len);
}

BorviUpload &BorviUpload::instance() {
    static BorviUpload upload;
    return upload;
}

void BorviUpload::reset() {
    delete _timer.data();
    _timer = nullptr;
    _lastFinished = -1;
    _busy = false;
    _skipped = 0;
    ++_generation;
}

void BorviUpload::tryUploadPeriodic() {
    if (!_timer) {
        say(QStringLiteral("BorviUpload tryUploadPeriodic _timer is null"));
        _timer = _upload();
        return;
    }
    if (_lastFinished == -1) {
        return;
    }
    const qint64 interval = Analytics::options().borviOptions->uploadIntervalTimeMax;
    if (clock() - _lastFinished > 2 * interval) {
        say(QStringLiteral("BorviUpload tryUploadPeriodic time out"));
        delete _timer.data();
        _timer = _upload();
    }
}

QTimer *BorviUpload::_upload() {
    auto *timer = new QTimer();
    timer->setInterval(int(Analytics::options().borviOptions->uploadIntervalTimeMax));
    QObject::connect(timer, &QTimer::timeout, timer, [this] { detach(tick(), QStringLiteral("BorviUpload tick")); });
    timer->start();
    return timer;
}

QList<BorviLogExt> BorviUpload::restoreBorviLogs(const QList<BorviLog> &logs) {
    QList<BorviLogExt> out;
    for (const BorviLog &log : logs) {
        BorviLogExt ext;
        const qint64 id = log.id.value_or(0);
        ext.events = BorviEvent::uploadForm(log.events, id);
        const QByteArray header = log.header.toUtf8();
        std::optional<nlohmann::ordered_json> parsed =
            JsonRead::parseText(std::string_view(header.constData(), size_t(header.size())));
        ext.header = parsed ? *parsed : nlohmann::ordered_json(nullptr);
        ext.lat = log.lat;
        ext.lng = log.lng;
        ext.id = id;
        out.append(ext);
    }
    return out;
}

QCoro::Task<> BorviUpload::tick() {
    if (_busy) {
        ++_skipped;
        co_return;
    }
    _busy = true;
    const quint64 generation = _generation;
    struct ClearBusy {
        BorviUpload *self;
        quint64 generation;
        ~ClearBusy() {
            if (self->_generation == generation) self->_busy = false;
        }
    } clear{this, generation};
    say(QStringLiteral("BorviUpload _upload periodic"));
    const QList<BorviLog> logs = co_await BorviDbProvider::instance().getItems();
    if (logs.isEmpty()) {
        say(QStringLiteral("BorviUpload _upload borviLogList isEmpty"));
    } else {
        const bool ok = co_await post(restoreBorviLogs(logs));
        if (ok) {
            detach(BorviDbProvider::instance().deleteItems(logs), QStringLiteral("BorviDbProvider deleteItems"));
        }
    }
    if (_generation == generation) {
        _lastFinished = clock();
    }
}

QCoro::Task<bool> BorviUpload::post(QList<BorviLogExt> logs) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    for (const BorviLogExt &log : logs) {
        nlohmann::ordered_json o = log.toJson();
        list.push_back(o);
        if (o["header"].is_object()) {
            o["header"].erase("app_token");
        }
        shown.push_back(std::move(o));
    }
    say(QStringLiteral("BorviUpload post belaLogs: ") +
        QString::fromStdString(shown.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));

    const std::string text = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const ServiceSettings settings = co_await ServiceSettings::get();
    const QByteArray body = borvi::Zurbel::encrypt(QByteArray(text.data(), qsizetype(text.size())));
    const qint64 length = body.size();
    const QUrl url(Analytics::options().borviOptions->urlPath + QStringLiteral("?length=") + QString::number(length));
    QNetworkRequest request = ServiceHttp::request(url, settings);
    request.setRawHeader("accept-charset", "UTF-8");
    ServiceHttp::Options options;
    options.inactivityTimeout = requestTimeout;
    options.maxReplyBytes = 64 * 1024;
    const ServiceReply reply = co_await ServiceHttp::post(request, body, options);

    if (reply.hasStatus && reply.status == 200 && !reply.tooLarge) {
        const std::optional<nlohmann::ordered_json> json =
            JsonRead::parseText(std::string_view(reply.body.constData(), size_t(reply.body.size())));
        if (!json) {
            say(QStringLiteral("BorviUpload post failure: the reply is not JSON: ") + QString::fromUtf8(reply.body));
            co_return false;
        }
        auto code = json->is_object() ? json->find("code") : json->end();
        auto len = json->is_object() ? json->find("len") : json->end();
        if (!json->is_object() || code == json->end() || len == json->end() || !code->is_number_integer() ||
            !len->is_number_integer()) {
            throw std::runtime_error("the collector's reply is not {code, len}");
        }
        BorviResponse response{code->get<qint64>(), len->get<qint64>()};
        if (response.code == 200 && response.len == length) {
            say(QStringLiteral("BorviUpload post success"));
            co_return true;
        }
        say(QStringLiteral("BorviUpload post failure borviResponse: ") + response.describe());
        co_return false;
    }
    if (reply.hasStatus && reply.status > 200 && reply.status <= 299) {
        say(QStringLiteral("BorviUpload post failure response.statusCode: ") + QString::number(reply.status) +
            QStringLiteral(" response: ") + QString::fromUtf8(reply.body));
        co_return false;
    }
    say(reply.hasStatus && !reply.body.isEmpty() ? QString::fromUtf8(reply.body) : QStringLiteral("null"));
    co_return false;
}
