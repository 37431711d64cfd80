#include "app/utility/cloud_control/http_request.h"

#include "app/utility/cloud_control/zurbel.h"
#include "app/utility/service_http.h"
#include "app/utility/service_settings.h"

#include <QUrlQuery>

QUrl HTTPRequest::uri() const {
    QUrl url = ServiceSettings::serviceUrl(scheme, host, path);
    if (url.isValid() && !queryParameters.isEmpty()) {
        QUrlQuery query;
        for (const auto &[k, v] : queryParameters) {
            query.addQueryItem(k, v);
        }
        url.setQuery(query);
    }
    return url;
}

QByteArray JSONRequest::transformRequestBody() {
    const std::string text = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray ZurbelRequest::transformRequestBody() {
    const QByteArray json = JSONRequest::transformRequestBody();
    replyKey = Zurbel::decryptKey(json);
    return Zurbel::encrypt(json);
}

QByteArray ZurbelRequest::transformResponseBody(const QByteArray &reply) {
    if (replyKey.isEmpty()) {
        return {};
    }
    return Zurbel::decrypt(reply, replyKey);
}

CloudConfigRequest::CloudConfigRequest() {
    path = QStringLiteral("/config/group/v2");
    contentType = QStringLiteral("application/x-www-form-urlencoded; charset=utf-8");
    headers.append({QStringLiteral("Accept"), QStringLiteral("text/plain")});
}

QByteArray CloudConfigRequest::transformRequestBody() {
    const QByteArray envelope = ZurbelRequest::transformRequestBody();
    // Percent-encoding of a URI component: of base64's characters only
    // '+', '/' and '=' change.
    return QByteArrayLiteral("param=") + envelope.toBase64().toPercentEncoding();
}

QCoro::Task<HttpRequestSender::Response> HttpRequestSender::post(HTTPRequest &request) {
    const QByteArray body = request.transformRequestBody();
    const ServiceSettings settings = co_await ServiceSettings::get();
    QNetworkRequest http = ServiceHttp::request(request.uri(), settings);
    if (!request.contentType.isEmpty()) {
        http.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    }
    for (const auto &[name, value] : request.headers) {
        http.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    const ServiceReply reply = co_await ServiceHttp::post(http, body);
    if (!reply.isSuccess()) {
        throw HttpRequestError(reply.hasStatus ? "status " + std::to_string(reply.status)
                                               : reply.error.toStdString(),
                               reply.status);
    }
    Response response;
    response.statusCode = reply.status;
    response.data = request.transformResponseBody(reply.body);
    co_return response;
}
