// The phone's side of the pulls in the receiver tests: an HTTP server on
// loopback (our own HTTP layer, a port from the system) answering
// "/download" as a phone does, by the query the PC sends. Each served item is
// found by its metadataid (and split_name for the parts of an app), and can
// be told to answer in one way: its bytes, a status, a redirect, more bytes
// than announced, a body cut short, or held (before the head, or after half
// of the body) until released. Every request is kept with its query in
// order, and the number of requests being answered at once is counted.
#pragma once

#include "app/common/async.h"
#include "app/transfer/webserver/http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <utility>
#include <vector>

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

class PhoneFileHost {
public:
    enum class Mode {
        serve,
        /// Held before the head until released.
        hold,
        /// The head and half the body, then held until released.
        stall,
        /// The bytes, then as many again (Content-Length says so).
        extra,
        /// Content-Length says all, half is sent, the connection ends.
        cut,
        /// The given status, empty body.
        status,
        /// 302 to another item.
        redirect,
    };

    struct Item {
        QByteArray bytes;
        Mode mode = Mode::serve;
        int status = 200;
        QString location;
    };

    struct Seen {
        /// The query pairs in the order they came, form-decoded.
        std::vector<std::pair<QString, QString>> query;
        QString path;
        QString value(const QString &key) const {
            for (const auto &p : query) {
                if (p.first == key) return p.second;
            }
            return QStringLiteral("<absent>");
        }
        QStringList keys() const {
            QStringList out;
            for (const auto &p : query) out << p.first;
            return out;
        }
    };

    PhoneFileHost() : _server(std::make_shared<HttpServer>()) {
        _server->setHandler([s = _state](std::shared_ptr<HttpRequest> request) {
            detach(answer(s, request), QStringLiteral("phone host"));
        });
        _server->listen(QHostAddress::LocalHost, 0);
    }
    ~PhoneFileHost() {
        _state->releaseAll();
        _server->close();
    }

    quint16 port() const { return _server->port(); }

    /// The item served for metadataid `id` (and split_name `split`).
    void put(const QString &id, QByteArray bytes, Mode mode = Mode::serve, const QString &split = QString()) {
        Item item;
        item.bytes = std::move(bytes);
        item.mode = mode;
        _state->items[key(id, split)] = std::move(item);
    }
    void putStatus(const QString &id, int status) {
        Item item;
        item.mode = Mode::status;
        item.status = status;
        _state->items[key(id, QString())] = std::move(item);
    }
    void putRedirect(const QString &id, const QString &location) {
        Item item;
        item.mode = Mode::redirect;
        item.location = location;
        _state->items[key(id, QString())] = std::move(item);
    }
    /// Lets the held requests of that metadataid go on.
    void release(const QString &id) { _state->gate(id).setValue(); }

    const QList<Seen> &seen() const { return _state->seen; }
    int active() const { return _state->active; }
    int maxActive() const { return _state->maxActive; }
    int held() const { return _state->held; }
    /// Requests seen for that metadataid.
    int requestsFor(const QString &id) const {
        int n = 0;
        for (const Seen &s : _state->seen) n += s.value(QStringLiteral("metadataid")) == id ? 1 : 0;
        return n;
    }

private:
    static QString key(const QString &id, const QString &split) { return id + QLatin1Char('\n') + split; }

    struct State {
        QList<Seen> seen;
        QHash<QString, Item> items;
        std::map<QString, Promise<void>> gates;
        int active = 0;
        int maxActive = 0;
        int held = 0;

        Promise<void> &gate(const QString &id) { return gates[id]; }
        void releaseAll() {
            for (auto &g : gates) g.second.setValue();
        }
    };

    static QString decode(QByteArray part) {
        part.replace('+', ' ');
        return QUrl::fromPercentEncoding(part);
    }

    static QCoro::Task<> answer(std::shared_ptr<State> s, std::shared_ptr<HttpRequest> request) {
        std::shared_ptr<HttpResponse> r = request->response();
        Seen seen;
        const QByteArray target = request->target;
        const qsizetype mark = target.indexOf('?');
        seen.path = QString::fromUtf8(mark < 0 ? target : target.left(mark));
        if (mark >= 0) {
            for (const QByteArray &pair : target.mid(mark + 1).split('&')) {
                const qsizetype eq = pair.indexOf('=');
                seen.query.emplace_back(decode(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1)));
            }
        }
        s->seen.append(seen);
        ++s->active;
        s->maxActive = std::max(s->maxActive, s->active);
        const QString id = seen.value(QStringLiteral("metadataid"));
        const QString split = seen.value(QStringLiteral("split_name"));
        const QString k = key(id, split == QLatin1String("<absent>") ? QString() : split);
        try {
            if (seen.path != QLatin1String("/download") || !s->items.contains(k)) {
                r->setStatus(404);
            } else {
                const Item item = s->items.value(k);
                const QByteArray &bytes = item.bytes;
                const auto writeAll = [&](const QByteArray &body) -> QCoro::Task<> {
                    for (qint64 at = 0; at < body.size(); at += 256 * 1024) {
                        co_await r->write(body.mid(at, 256 * 1024));
                    }
                };
                switch (item.mode) {
                case Mode::serve:
                    r->setContentLength(bytes.size());
                    co_await writeAll(bytes);
                    break;
                case Mode::hold: {
                    ++s->held;
                    SharedFuture<void> gate = s->gate(id).future();
                    co_await gate;
                    --s->held;
                    r->setContentLength(bytes.size());
                    co_await writeAll(bytes);
                    break;
                }
                case Mode::stall: {
                    r->setContentLength(bytes.size());
                    co_await writeAll(bytes.left(bytes.size() / 2));
                    co_await r->flush();
                    ++s->held;
                    SharedFuture<void> gate = s->gate(id).future();
                    co_await gate;
                    --s->held;
                    co_await writeAll(bytes.mid(bytes.size() / 2));
                    break;
                }
                case Mode::extra:
                    r->setContentLength(bytes.size() * 2);
                    co_await writeAll(bytes + bytes);
                    break;
                case Mode::cut:
                    r->setContentLength(bytes.size());
                    co_await writeAll(bytes.left(bytes.size() / 2));
                    co_await r->flush();
                    break; // closing short of the length cuts the connection
                case Mode::status:
                    r->setStatus(item.status);
                    break;
                case Mode::redirect:
                    r->setStatus(302);
                    r->setHeader("Location", item.location.toUtf8());
                    break;
                }
            }
            co_await r->close();
        } catch (...) {
            // The PC went away, or the script cut the body short.
        }
        --s->active;
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
    std::shared_ptr<HttpServer> _server;
};

} // namespace test
