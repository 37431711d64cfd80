// A scripted HTTP host for the download tests, on our own HTTP layer over
// loopback: each path answers in one way (a body, a status, a cut, a stall,
// a redirect, ranges), and every request it saw is kept.
#pragma once

#include "app/common/async.h"
#include "app/transfer/webserver/http_server.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QUrlQuery>

#include <map>
#include <memory>

namespace test {

inline QByteArray patternBytes(qint64 size, int seed = 7) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 24);
    }
    return out;
}

class FakeHttpHost {
public:
    struct Seen {
        QByteArray method;
        QByteArray target;
        std::optional<QByteArray> range;
    };

    FakeHttpHost() : _server(std::make_shared<HttpServer>()) {
        _server->setHandler([this](std::shared_ptr<HttpRequest> request) {
            detach(answer(_state, request), QStringLiteral("fake host"));
        });
        _server->listen(QHostAddress::LocalHost, 0);
    }
    ~FakeHttpHost() {
        _state->releaseAll();
        _server->close();
    }

    QUrl url(const QString &pathAndQuery) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server->port()).arg(pathAndQuery));
    }
    quint16 port() const { return _server->port(); }
    const QList<Seen> &seen() const { return _state->seen; }
    /// The resource served at "/file".
    void setFile(QByteArray bytes) { _state->file = std::move(bytes); }
    /// Releases the requests held at "/hold?id=<id>" and "/stall?id=<id>".
    void release(const QString &id) { _state->release(id); }
    int held() const { return _state->heldCount; }

private:
    struct State {
        QList<Seen> seen;
        QByteArray file;
        std::map<QString, Promise<void>> gates;
        int heldCount = 0;

        SharedFuture<void> gate(const QString &id) { return gates[id].future(); }
        void release(const QString &id) { gates[id].setValue(); }
        void releaseAll() {
            for (auto &g : gates) g.second.setValue();
        }
    };

    static QCoro::Task<> answer(std::shared_ptr<State> s, std::shared_ptr<HttpRequest> request) {
        std::shared_ptr<HttpResponse> r = request->response();
        s->seen.append({request->method, request->target, request->header("range")});
        const QUrl url(QString::fromUtf8("http://h" + request->target));
        const QUrlQuery query(url);
        const QString path = url.path();
        const auto param = [&](const char *name) { return query.queryItemValue(QString::fromLatin1(name)); };
        try {
            if (path == QLatin1String("/ok")) {
                const QByteArray body = patternBytes(param("size").toLongLong());
                r->setContentLength(body.size());
                for (qint64 at = 0; at < body.size(); at += 64 * 1024) co_await r->write(body.mid(at, 64 * 1024));
            } else if (path == QLatin1String("/status")) {
                const int code = param("code").toInt();
                r->setStatus(code);
                const QByteArray body = code == 204 || code == 304 ? QByteArray() : QByteArray("not what was asked");
                r->setContentLength(body.size());
                if (!body.isEmpty()) co_await r->write(body);
            } else if (path == QLatin1String("/unsized")) {
                co_await r->write(patternBytes(1000));
                co_await r->write(patternBytes(500, 9));
            } else if (path == QLatin1String("/cut")) {
                r->setContentLength(1000);
                co_await r->write(patternBytes(500));
                co_await r->flush();
            } else if (path == QLatin1String("/hold")) {
                ++s->heldCount;
                SharedFuture<void> gate = s->gate(param("id"));
                co_await gate;
                --s->heldCount;
                r->setContentLength(2);
                co_await r->write("ok");
            } else if (path == QLatin1String("/stall")) {
                // The head and a first piece, then nothing until released.
                r->setContentLength(2000);
                co_await r->write(patternBytes(1000));
                SharedFuture<void> gate = s->gate(param("id"));
                co_await gate;
                co_await r->write(patternBytes(1000, 9));
            } else if (path == QLatin1String("/redirect")) {
                r->setStatus(302);
                r->setHeader("Location", "/ok?size=10");
            } else if (path == QLatin1String("/hops")) {
                // n more redirects (each with code, a Location relative to
                // this path), then the body of "/ok?size=size".
                const int n = param("n").toInt();
                const QByteArray size = param("size").toUtf8();
                if (n > 0) {
                    r->setStatus(param("code").isEmpty() ? 302 : param("code").toInt());
                    r->setHeader("Location", "hops?n=" + QByteArray::number(n - 1) + "&size=" + size +
                                                 "&code=" + param("code").toUtf8());
                } else {
                    const QByteArray body = patternBytes(size.toLongLong());
                    r->setContentLength(body.size());
                    co_await r->write(body);
                }
            } else if (path == QLatin1String("/absolute")) {
                // A redirect with a whole address, and a body of its own that
                // is never the answer.
                r->setStatus(301);
                r->setHeader("Location", "http://" + request->header("host").value_or("") + "/ok?size=" +
                                             param("size").toUtf8());
                r->setContentLength(12);
                co_await r->write("moved, see: ");
            } else if (path == QLatin1String("/loop")) {
                r->setStatus(302);
                r->setHeader("Location", "/loop");
            } else if (path == QLatin1String("/elsewhere")) {
                // A redirect to a scheme no pull follows.
                r->setStatus(302);
                r->setHeader("Location", "ftp://127.0.0.1/ok");
            } else if (path == QLatin1String("/file")) {
                co_await serveFile(s, request, param("mode"));
            } else if (path.startsWith(QLatin1String("/media/"))) {
                // The "/file" resource under any name, with the content type
                // of "type" when given.
                if (!param("type").isEmpty()) r->setHeader("Content-Type", param("type").toUtf8());
                co_await serveFile(s, request, param("mode"));
            } else {
                r->setStatus(404);
            }
            co_await r->close();
        } catch (...) {
            // The client went away, or the script cut the body short.
        }
    }

    static QCoro::Task<> serveFile(std::shared_ptr<State> s, std::shared_ptr<HttpRequest> request, QString mode) {
        std::shared_ptr<HttpResponse> r = request->response();
        const QByteArray &file = s->file;
        qint64 from = 0;
        const std::optional<QByteArray> range = request->header("range");
        if (range && range->startsWith("bytes=") && range->endsWith('-')) {
            from = range->mid(6, range->size() - 7).toLongLong();
        }
        if (mode == QLatin1String("416") || (range && from >= file.size() && mode != QLatin1String("whole"))) {
            r->setStatus(416);
            r->setHeader("Content-Range", "bytes */" + QByteArray::number(file.size()));
            co_return;
        }
        if (mode == QLatin1String("always206")) {
            r->setStatus(206);
        } else if (range && mode != QLatin1String("whole")) {
            r->setStatus(206);
            r->setHeader("Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(file.size() - 1) +
                                              '/' + QByteArray::number(file.size()));
        } else {
            from = 0;
        }
        const QByteArray body = file.mid(from);
        r->setContentLength(body.size());
        if (mode == QLatin1String("cut") && !range) {
            // Half of the body, then the connection ends.
            co_await r->write(body.left(body.size() / 2));
            co_await r->flush();
            co_return;
        }
        const bool stall = mode == QLatin1String("stall");
        for (qint64 at = 0; at < body.size(); at += 64 * 1024) {
            co_await r->write(body.mid(at, 64 * 1024));
            if (stall && at == 0) {
                co_await r->flush();
                SharedFuture<void> gate = s->gate(QStringLiteral("file"));
                co_await gate;
            }
        }
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
    std::shared_ptr<HttpServer> _server;
};

} // namespace test
