// The one HTTP client of the product's service requests (cloud configuration,
// upgrade information, analytics upload). TLS is always checked against the
// system's CA certificates plus the extra ones of the service settings.
// Replies are read into memory up to a bound; a larger reply is cut off and
// counts as a transport failure.
#pragma once

#include "app/utility/service_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>

#include <chrono>

struct ServiceReply {
    /// An HTTP status line arrived (the exchange itself worked).
    bool hasStatus = false;
    int status = 0;
    QByteArray body;
    /// What went wrong on the way, for diagnostics (no request content).
    QString error;
    bool tooLarge = false;

    bool isSuccess() const { return hasStatus && status >= 200 && status <= 299 && !tooLarge; }
};

class ServiceHttp {
public:
    /// Largest reply body read into memory.
    static constexpr qint64 defaultMaxReplyBytes = 4 * 1024 * 1024;

    /// The instance's network access manager (made on first use, owned by
    /// the application object).
    static QNetworkAccessManager &manager();

    /// A request to the address, with the TLS configuration of the settings.
    static QNetworkRequest request(const QUrl &url, const ServiceSettings &settings);

    struct Options {
        qint64 maxReplyBytes = defaultMaxReplyBytes;
        /// Longest time without any data moving; 0 for none.
        std::chrono::milliseconds inactivityTimeout{0};
    };

    static QCoro::Task<ServiceReply> post(QNetworkRequest request, QByteArray body, Options options);
    static QCoro::Task<ServiceReply> post(QNetworkRequest request, QByteArray body) {
        return post(std::move(request), std::move(body), Options{});
    }
};
