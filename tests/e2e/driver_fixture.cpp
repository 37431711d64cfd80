#include "tests/e2e/driver_fixture.h"

#include "host/ipc/host_link.h"
#include "host/ipc/host_message.h"

#include <QCborArray>
#include <QLocalSocket>
#include <QTest>

DriverFixture::DriverFixture(QObject *parent) : QObject(parent) {
    connect(&_server, &QLocalServer::newConnection, this, &DriverFixture::onConnection);
}

bool DriverFixture::listen(const QString &path) { return _server.listen(path); }

void DriverFixture::onConnection() {
    while (QLocalSocket *socket = _server.nextPendingConnection()) {
        auto window = std::make_unique<Window>();
        Window *w = window.get();
        w->link = new HostLink(socket, this);
        connect(w->link, &HostLink::messageReceived, this, [this, w](const QCborMap &m) {
            const QString type = host_ipc::typeOf(m);
            if (type == QLatin1String("result")) {
                w->results[m.value(QStringLiteral("id")).toInteger()] = m;
            } else if (type == QLatin1String("event")) {
                if (m.value(QStringLiteral("event")).toString() == QLatin1String("hello")) {
                    w->pid = m.value(QStringLiteral("pid")).toInteger();
                    w->name = m.value(QStringLiteral("window")).toString();
                    for (const QCborValue &word : m.value(QStringLiteral("words")).toArray())
                        w->words.append(word.toString());
                    _pids.insert(w->pid);
                }
                w->events.append(m);
            }
        });
        connect(w->link, &HostLink::closed, this, [w] { w->ended = true; });
        _windows.push_back(std::move(window));
    }
}

DriverFixture::Window *DriverFixture::waitWindow(const QString &name, int deadlineMs) {
    Window *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (auto it = _windows.rbegin(); it != _windows.rend(); ++it) {
                if ((*it)->name == name && !(*it)->ended && hasEvent(**it, QStringLiteral("started"))) {
                    found = it->get();
                    return true;
                }
            }
            return false;
        },
        deadlineMs);
    return found;
}

bool DriverFixture::hasEvent(const Window &w, const QString &event) {
    for (const QCborMap &e : w.events)
        if (e.value(QStringLiteral("event")).toString() == event) return true;
    return false;
}

std::optional<QCborMap> DriverFixture::waitEvent(Window *w, const QString &event, int deadlineMs) {
    std::optional<QCborMap> found;
    (void)QTest::qWaitFor(
        [&] {
            for (const QCborMap &e : w->events) {
                if (e.value(QStringLiteral("event")).toString() == event) {
                    found = e;
                    return true;
                }
            }
            return false;
        },
        deadlineMs);
    return found;
}

QCborMap DriverFixture::command(Window *w, const QString &name, QCborMap fields, int deadlineMs) {
    const qint64 id = _nextCommand++;
    fields.insert(QStringLiteral("id"), id);
    fields.insert(QStringLiteral("command"), name);
    w->link->send(host_ipc::makeControl(QStringLiteral("command"), fields));
    (void)QTest::qWaitFor([&] { return w->results.count(id) > 0 || w->ended; }, deadlineMs);
    const auto it = w->results.find(id);
    if (it == w->results.end())
        return QCborMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no answer")}};
    return it->second;
}
