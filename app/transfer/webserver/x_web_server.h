// The application's one HTTP server: any number of bound ports, one table of
// paths that every port shares, and a fresh servlet for every request.
// Routing is by the request's path alone (as received, not decoded; query and
// fragment play no part): exact routes first, then pattern routes (the last
// added first), else a servlet that does nothing (200 with an empty body). A
// servlet that fails gets 403 when its response has not started.
#pragma once

#include "app/transfer/webserver/http_server.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

/// One request as the servlets see it: the HTTP request (with its response),
/// the request URI that routing and the servlets read (a rewriter may replace
/// it), and an attribute map.
class XWebServletRequest {
public:
    explicit XWebServletRequest(std::shared_ptr<HttpRequest> request);

    const std::shared_ptr<HttpRequest> &request() const { return _request; }
    std::shared_ptr<HttpResponse> response() const { return _request->response(); }
    /// The HTTP method.
    QString method() const;

    /// The request URI: at first the request target as received.
    const QString &uri() const { return _uri; }
    void setUri(QString uri) { _uri = std::move(uri); }

    /// The path component of the URI, as received (not decoded).
    QString path() const;
    /// The query of the URI (after "?", before "#"), as received.
    QString query() const;
    /// The first value of a query parameter, form-decoded ("+" is a space,
    /// %XX are UTF-8 bytes); none when absent.
    std::optional<QString> queryParameter(const QString &name) const;

    QVariantMap &attributes() { return _attributes; }

    /// The path of a request target as received: the part before "?" or
    /// "#"; an absolute-form target ("http://host:port/p?q") gives its path.
    static QString pathOf(const QString &uri);

private:
    std::shared_ptr<HttpRequest> _request;
    QString _uri;
    QVariantMap _attributes;
};

/// The servlet interface: serves one request through its response and
/// completes when done with it.
class XWebServlet {
public:
    using Method = std::function<QCoro::Task<>(std::shared_ptr<XWebServletRequest>, std::shared_ptr<HttpResponse>)>;
    using Creator = std::function<std::shared_ptr<XWebServlet>()>;

    virtual ~XWebServlet() = default;
    virtual QCoro::Task<> service(std::shared_ptr<XWebServletRequest> request,
                                  std::shared_ptr<HttpResponse> response) = 0;
    /// Does nothing; the server never calls it.
    virtual void destroy() {}

    /// A creator that makes a method servlet around the function.
    static Creator fromMethod(Method method);
};

/// A servlet around one function (request, response) -> task.
class _XWebMethodServlet : public XWebServlet {
public:
    explicit _XWebMethodServlet(Method method) : _method(std::move(method)) {}
    QCoro::Task<> service(std::shared_ptr<XWebServletRequest> request, std::shared_ptr<HttpResponse> response) override;

private:
    Method _method;
};

/// One route's creator: called once per request.
class _XWebServletCreator {
public:
    explicit _XWebServletCreator(XWebServlet::Creator creator) : _creator(std::move(creator)) {}
    std::shared_ptr<XWebServlet> create() const { return _creator(); }

private:
    XWebServlet::Creator _creator;
};

/// A port could not be bound.
class XWebServerBindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XWebServer {
public:
    using UriRewriter = std::function<QString(const QString &uri, XWebServletRequest &request)>;

    /// The shared instance, made on first use.
    static XWebServer &defaultServer();

    XWebServer() = default;
    ~XWebServer();
    XWebServer(const XWebServer &) = delete;
    XWebServer &operator=(const XWebServer &) = delete;

    /// Binds the port (0: the system chooses) on the address (any IPv4
    /// address when none) and serves the route table on it. The binding
    /// happens before the call returns, so two calls never race for one
    /// port; the task fails with XWebServerBindError when binding fails,
    /// and nothing changes then.
    QCoro::Task<std::shared_ptr<HttpServer>> addPort(int port, std::optional<QHostAddress> address = std::nullopt);
    /// Takes a bound server out of the list and closes it forcibly
    /// (connections still open are dropped). One not in the list is left alone.
    void removePort(const std::shared_ptr<HttpServer> &server);
    QList<std::shared_ptr<HttpServer>> boundServers() const { return _servers; }

    /// Sets the exact route of the path (a second define replaces it).
    void define(const QString &path, XWebServlet::Creator creator);
    /// Pattern routes, searched after the exact routes, the last added first.
    void addPatternRoute(QRegularExpression pattern, XWebServlet::Creator creator);
    void addUriRewriter(UriRewriter rewriter);

    /// The servlet for a path (the routing step).
    std::shared_ptr<XWebServlet> createServlet(const QString &path) const;
    /// Serves one request.
    QCoro::Task<> onReceivedRequest(std::shared_ptr<XWebServletRequest> request);

    /// The fallback servlet's service: completes at once, does nothing.
    static QCoro::Task<> onFailed(std::shared_ptr<XWebServletRequest> request, std::shared_ptr<HttpResponse> response);
    /// Runs after a servlet has failed; does nothing.
    QCoro::Task<> onError();

    /// Limits and time-outs of the HTTP layer for ports bound from now on.
    void setHttpLimits(HttpLimits limits) { _limits = limits; }
    const HttpLimits &httpLimits() const { return _limits; }

private:
    QList<std::shared_ptr<HttpServer>> _servers;
    QList<UriRewriter> _rewriters;
    QMap<QString, _XWebServletCreator> _routes;
    QList<QPair<QRegularExpression, _XWebServletCreator>> _patternRoutes;
    HttpLimits _limits;
    /// Requests still running when the server goes away check this before
    /// touching it again.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
