#include "app/transfer/webserver/x_web_server.h"

#include <QDebug>
#include <QUrl>

namespace {

/// Form decoding of one query key or value: "+" is a space, %XX a byte, the
/// bytes read as UTF-8.
QString formDecode(QStringView text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace

// --- XWebServletRequest ------------------------------------------------------

XWebServletRequest::XWebServletRequest(std::shared_ptr<HttpRequest> request)
    : _request(std::move(request)), _uri(QString::fromUtf8(_request->target)) {}

QString XWebServletRequest::method() const {
    return QString::fromLatin1(_request->method);
}

QString XWebServletRequest::pathOf(const QString &uri) {
    QStringView rest(uri);
    if (!rest.startsWith(QLatin1Char('/'))) {
        const qsizetype scheme = rest.indexOf(QLatin1String("://"));
        if (scheme > 0) {
            rest = rest.mid(scheme + 3);
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            const qsizetype mark = rest.indexOf(QLatin1Char('?'));
            if (slash < 0 || (mark >= 0 && mark < slash)) return QStringLiteral("/");
            rest = rest.mid(slash);
        }
    }
    qsizetype end = rest.size();
    for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end) end = at;
    }
    return rest.left(end).toString();
}

QString XWebServletRequest::path() const {
    return pathOf(_uri);
}

QString XWebServletRequest::query() const {
    const qsizetype mark = _uri.indexOf(QLatin1Char('?'));
    if (mark < 0) return {};
    const qsizetype hash = _uri.indexOf(QLatin1Char('#'), mark);
    return _uri.mid(mark + 1, hash < 0 ? -1 : hash - mark - 1);
}

std::optional<QString> XWebServletRequest::queryParameter(const QString &name) const {
    const QString q = query();
    for (QStringView pair : QStringView(q).split(QLatin1Char('&'))) {
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QStringView key = eq < 0 ? pair : pair.left(eq);
        if (formDecode(key) != name) continue;
        return eq < 0 ? QString() : formDecode(pair.mid(eq + 1));
    }
    return std::nullopt;
}

// --- servlets -------------------------------------------------------------

XWebServlet::Creator XWebServlet::fromMethod(Method method) {
    return [method = std::move(method)]() -> std::shared_ptr<XWebServlet> {
        return std::make_shared<_XWebMethodServlet>(method);
    };
}

QCoro::Task<> _XWebMethodServlet::service(std::shared_ptr<XWebServletRequest> request,
                                         std::shared_ptr<HttpResponse> response) {
    return _method(std::move(request), std::move(response));
}

// --- XWebServer --------------------------------------------------------------

XWebServer &XWebServer::defaultServer() {
    static XWebServer *server = new XWebServer; // lives as long as the instance
    return *server;
}

XWebServer::~XWebServer() {
    *_alive = false;
    auto servers = std::move(_servers);
    _servers.clear();
    for (const auto &s : servers) {
        s->disconnect();
        s->setHandler({});
        s->close();
    }
}

QCoro::Task<std::shared_ptr<HttpServer>> XWebServer::addPort(int port, std::optional<QHostAddress> address) {
    const QHostAddress bindAddress = address.value_or(QHostAddress(QHostAddress::AnyIPv4));
    if (port < 0 || port > 65535) throw XWebServerBindError("XWebServer: no such port " + std::to_string(port));
    auto server = std::make_shared<HttpServer>(_limits);
    if (!server->listen(bindAddress, quint16(port))) {
        throw XWebServerBindError(QStringLiteral("XWebServer: cannot bind %1 port %2: %3")
                                      .arg(bindAddress.toString())
                                      .arg(port)
                                      .arg(server->errorString())
                                      .toStdString());
    }
    _servers.append(server);
    qInfo().noquote() << QStringLiteral("XWebServer start: address: ") + server->address().toString() +
                             QStringLiteral(" port = ") + QString::number(server->port());
    std::weak_ptr<HttpServer> weak = server;
    server->setHandler([this](std::shared_ptr<HttpRequest> request) {
        auto servletRequest = std::make_shared<XWebServletRequest>(std::move(request));
        detach(onReceivedRequest(std::move(servletRequest)), QStringLiteral("XWebServer request"));
    });
    QObject::connect(server.get(), &HttpServer::closed, server.get(), [this, weak] {
        // The request stream ended: the server leaves the list.
        if (auto s = weak.lock()) _servers.removeAll(s);
    });
    co_return server;
}

void XWebServer::removePort(const std::shared_ptr<HttpServer> &server) {
    if (!server || !_servers.contains(server)) return;
    _servers.removeAll(server);
    server->close();
}

void XWebServer::define(const QString &path, XWebServlet::Creator creator) {
    _routes.insert(path, _XWebServletCreator(std::move(creator)));
}

void XWebServer::addPatternRoute(QRegularExpression pattern, XWebServlet::Creator creator) {
    _patternRoutes.append({std::move(pattern), _XWebServletCreator(std::move(creator))});
}

void XWebServer::addUriRewriter(UriRewriter rewriter) {
    _rewriters.append(std::move(rewriter));
}

std::shared_ptr<XWebServlet> XWebServer::createServlet(const QString &path) const {
    const auto exact = _routes.constFind(path);
    if (exact != _routes.constEnd()) return exact->create();
    for (auto it = _patternRoutes.crbegin(); it != _patternRoutes.crend(); ++it) {
        if (it->first.match(path).hasMatch()) return it->second.create();
    }
    return std::make_shared<_XWebMethodServlet>(&XWebServer::onFailed);
}

QCoro::Task<> XWebServer::onFailed(std::shared_ptr<XWebServletRequest>, std::shared_ptr<HttpResponse>) {
    co_return;
}

QCoro::Task<> XWebServer::onError() {
    co_return;
}

QCoro::Task<> XWebServer::onReceivedRequest(std::shared_ptr<XWebServletRequest> request) {
    QString uri = request->uri();
    for (const UriRewriter &rewrite : _rewriters) uri = rewrite(uri, *request);
    request->setUri(uri);

    std::shared_ptr<HttpResponse> response = request->response();
    const std::shared_ptr<bool> alive = _alive;
    bool failed = false;
    try {
        std::shared_ptr<XWebServlet> servlet = createServlet(request->path());
        co_await servlet->service(request, response);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        if (!response->isStarted() && !response->isClosed()) {
            response->setStatus(403);
            response->clearHeaders();
            response->setContentLength(std::nullopt);
        }
        if (*alive) co_await onError();
    }
    bool closeFailed = false;
    try {
        co_await response->flush();
        co_await response->close();
    } catch (...) {
        closeFailed = true;
    }
    if (closeFailed) {
        try {
            co_await response->close();
        } catch (...) {
            // The client has gone; the request counts as served.
        }
    }
}
