// The request chain of the cloud-configuration service:
//   HTTPRequest        address parts, content type, headers, body, reply key
//   JSONRequest        body as compact UTF-8 JSON text
//   ZurbelRequest      reply key from those exact bytes, then the envelope
//   CloudConfigRequest form body "param=<percent-encoded base64 envelope>"
// and HttpRequestSender, which posts one and hands back the decrypted reply.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>

/// The exchange failed or the status was outside 200 to 299.
class HttpRequestError : public std::runtime_error {
public:
    HttpRequestError(const std::string &what, int status) : std::runtime_error(what), _status(status) {}
    int status() const { return _status; }

private:
    int _status;
};

class HTTPRequest {
public:
    using Json = nlohmann::ordered_json;
    virtual ~HTTPRequest() = default;

    QString scheme = QStringLiteral("https");
    /// "host" or "host:port".
    QString host;
    QString path;
    QString contentType;
    QList<std::pair<QString, QString>> headers;
    QList<std::pair<QString, QString>> queryParameters;
    Json body = Json::object();
    /// Empty until the body is built.
    QString replyKey;

    /// scheme + host + path + query; invalid when the host setting is.
    QUrl uri() const;
    virtual QByteArray transformRequestBody() { return {}; }
    virtual QByteArray transformResponseBody(const QByteArray &reply) { return reply; }
};

class JSONRequest : public HTTPRequest {
public:
    /// The compact UTF-8 JSON text of the body, keys in their order.
    QByteArray transformRequestBody() override;
};

class ZurbelRequest : public JSONRequest {
public:
    /// Keeps the reply key of the JSON bytes and envelopes those same bytes.
    QByteArray transformRequestBody() override;
    /// The decrypted reply (padding in place); empty without a reply key.
    QByteArray transformResponseBody(const QByteArray &reply) override;
};

class CloudConfigRequest : public ZurbelRequest {
public:
    CloudConfigRequest();
    /// "param=" + the percent-encoded standard base64 of the envelope.
    QByteArray transformRequestBody() override;
};

class HttpRequestSender {
public:
    /// The status and the transformed reply. (Scoped: the web server has a
    /// global HttpResponse of its own, and two classes of one name in one
    /// program break each other's members.)
    struct Response {
        int statusCode = 0;
        QByteArray data;
    };

    /// Builds the body, posts it and answers the reply transformed by the
    /// request. Fails with HttpRequestError on a transport failure or a
    /// status outside 200 to 299; an envelope failure is thrown as it is.
    static QCoro::Task<Response> post(HTTPRequest &request);
};
