#include "host/runner/test_driver_hook.h"

#include "app/common/async.h"
#include "app/utility/host_messenger.h"
#include "app/utility/method_channel_mapper.h"
#include "app/pc/home/home_page_controller.h"
#include "app/transfer_pc_ui/src/page/gate/transfer_gate_page_state.h"
#include "app/utility/shell.h"
#include "host/common/host_environment.h"
#include "host/ipc/host_link.h"
#include "host/ipc/host_message.h"
#include "host/shim/window_shim.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QImage>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <unistd.h>

TestDriverHook *TestDriverHook::fromEnvironment(QString windowName, QStringList words,
                                                std::function<QQuickWindow *()> window, QObject *parent) {
    const QString path = qEnvironmentVariable(host_env::kTestDriver);
    if (path.isEmpty()) return nullptr;
    auto *socket = new QLocalSocket;
    socket->connectToServer(path);
    // A test fixture only: the test is listening before it starts the product.
    if (!socket->waitForConnected(5000)) {
        qWarning().noquote() << "TestDriverHook: cannot reach the test driver at" << path;
        delete socket;
        return nullptr;
    }
    auto *hook = new TestDriverHook(new HostLink(socket), std::move(window), parent);
    QCborMap hello;
    hello.insert(QStringLiteral("pid"), qint64(::getpid()));
    hello.insert(QStringLiteral("window"), windowName);
    hello.insert(QStringLiteral("words"), QCborArray::fromStringList(words));
    hook->sendEvent(QStringLiteral("hello"), hello);
    return hook;
}

TestDriverHook::TestDriverHook(HostLink *link, std::function<QQuickWindow *()> window, QObject *parent)
    : QObject(parent), _link(link), _window(std::move(window)) {
    link->setParent(this);
    connect(link, &HostLink::messageReceived, this, &TestDriverHook::onCommand);
    connect(link, &HostLink::closed, this, [] {
        // The test has gone: a window it drove has nothing left to do.
        QCoreApplication::exit(3);
    });
}

void TestDriverHook::sendEvent(const QString &event, QCborMap fields) {
    if (!_link) return;
    fields.insert(QStringLiteral("event"), event);
    _link->send(host_ipc::makeControl(QStringLiteral("event"), fields));
}

void TestDriverHook::answer(qint64 id, bool ok, const QCborValue &value) {
    if (!_link) return;
    QCborMap fields;
    fields.insert(QStringLiteral("id"), id);
    fields.insert(QStringLiteral("ok"), ok);
    fields.insert(ok ? QStringLiteral("value") : QStringLiteral("error"), value);
    _link->send(host_ipc::makeControl(QStringLiteral("result"), fields));
}

namespace {

// Loaded pages hang in the item tree, not always in the object tree.
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name)) return found;
    }
    return nullptr;
}

QCoro::Task<> relayCall(QPointer<TestDriverHook> hook, qint64 id, QString channel, QString method,
                        QCborValue argument, std::function<void(qint64, bool, QCborValue)> answer) {
    HostMessenger *messenger = HostMessenger::current();
    if (!messenger) {
        answer(id, false, QStringLiteral("no host connection in this instance yet"));
        co_return;
    }
    SharedFuture<HostReply> future = messenger->send(channel, method, argument);
    try {
        const HostReply reply = co_await future;
        if (hook) answer(id, true, host_ipc::replyBody(reply));
    } catch (const std::exception &e) {
        if (hook) answer(id, false, QString::fromUtf8(e.what()));
    }
}

// The application's own hotspot start (with its retry), as the main window
// asks for it: the map it returns, or null.
QCoro::Task<> startWifi(QPointer<TestDriverHook> hook, qint64 id, QString ssid, QString passphrase,
                        std::function<void(qint64, bool, QCborValue)> answer) {
    try {
        const std::optional<QMap<QString, QString>> opened = co_await Shell::startWifi(ssid, passphrase);
        QCborValue value(nullptr);
        if (opened) {
            QCborMap map;
            for (auto it = opened->cbegin(); it != opened->cend(); ++it) map.insert(it.key(), it.value());
            value = map;
        }
        if (hook) answer(id, true, value);
    } catch (const std::exception &e) {
        if (hook) answer(id, false, QString::fromUtf8(e.what()));
    }
}

} // namespace

void TestDriverHook::onCommand(const QCborMap &message) {
    if (host_ipc::typeOf(message) != QLatin1String("command")) return;
    const qint64 id = message.value(QStringLiteral("id")).toInteger();
    const QString command = message.value(QStringLiteral("command")).toString();
    QPointer<TestDriverHook> self(this);
    auto reply = [self](qint64 commandId, bool ok, QCborValue value) {
        if (self) self->answer(commandId, ok, value);
    };

    if (command == QLatin1String("call")) {
        QString channel = message.value(QStringLiteral("channel")).toString();
        if (channel.isEmpty()) channel = host_channels::kShell;
        relayCall(self, id, channel, message.value(QStringLiteral("method")).toString(),
                  message.value(QStringLiteral("argument")), reply);
        return;
    }
    if (command == QLatin1String("startWifi")) {
        startWifi(self, id, message.value(QStringLiteral("ssid")).toString(),
                  message.value(QStringLiteral("passphrase")).toString(), reply);
        return;
    }
    if (command == QLatin1String("registerCallback")) {
        const QString name = message.value(QStringLiteral("name")).toString();
        Shell::registerCallback(name, [self, name](QCborArray arguments) -> QCoro::Task<QCborValue> {
            if (self) {
                QCborMap fields;
                fields.insert(QStringLiteral("name"), name);
                fields.insert(QStringLiteral("arguments"), arguments);
                self->sendEvent(QStringLiteral("callback"), fields);
            }
            co_return QCborValue(nullptr);
        });
        answer(id, true, QCborValue(nullptr));
        return;
    }
    if (command == QLatin1String("invokeCallback")) {
        Shell::invokeCallback(message.value(QStringLiteral("name")).toString(),
                              message.value(QStringLiteral("arguments")).toArray());
        answer(id, true, QCborValue(nullptr));
        return;
    }
    if (command == QLatin1String("windowState")) {
        QQuickWindow *window = _window ? _window() : nullptr;
        QCborMap state;
        state.insert(QStringLiteral("exists"), window != nullptr);
        if (window) {
            state.insert(QStringLiteral("visible"), window->isVisible());
            state.insert(QStringLiteral("exposed"), window->isExposed());
            state.insert(QStringLiteral("frameless"), bool(window->flags() & Qt::FramelessWindowHint));
            state.insert(QStringLiteral("topMost"), bool(window->flags() & Qt::WindowStaysOnTopHint));
            state.insert(QStringLiteral("width"), window->width());
            state.insert(QStringLiteral("height"), window->height());
            state.insert(QStringLiteral("minimumWidth"), window->minimumWidth());
            state.insert(QStringLiteral("minimumHeight"), window->minimumHeight());
            state.insert(QStringLiteral("title"), window->title());
            QQuickItem *placeholder = findItem(window->contentItem(), QStringLiteral("pagePlaceholder"));
            state.insert(QStringLiteral("placeholder"), placeholder != nullptr);
            QQuickItem *title = findItem(window->contentItem(), QStringLiteral("pageTitle"));
            state.insert(QStringLiteral("pageTitle"), title ? title->property("text").toString() : QString());
        }
        answer(id, true, state);
        return;
    }
    if (command == QLatin1String("geometry")) {
        QQuickWindow *window = _window ? _window() : nullptr;
        QQuickItem *item = window ? findItem(window->contentItem(), message.value(QStringLiteral("name")).toString()) : nullptr;
        if (!item) {
            answer(id, false, QStringLiteral("no such item"));
            return;
        }
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QCborMap geometry;
        geometry.insert(QStringLiteral("x"), r.x());
        geometry.insert(QStringLiteral("y"), r.y());
        geometry.insert(QStringLiteral("width"), r.width());
        geometry.insert(QStringLiteral("height"), r.height());
        geometry.insert(QStringLiteral("visible"), item->isVisible());
        const QVariant text = item->property("text");
        if (text.isValid()) geometry.insert(QStringLiteral("text"), text.toString());
        answer(id, true, geometry);
        return;
    }
    if (command == QLatin1String("tap")) {
        // A left click at the centre of the named item, as the user's mouse.
        QQuickWindow *window = _window ? _window() : nullptr;
        QQuickItem *item = window ? findItem(window->contentItem(), message.value(QStringLiteral("name")).toString()) : nullptr;
        if (!item) {
            answer(id, false, QStringLiteral("no such item"));
            return;
        }
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        const QPointF global = window->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
        answer(id, true, QCborValue(nullptr));
        return;
    }
    if (command == QLatin1String("screenshot")) {
        QQuickWindow *window = _window ? _window() : nullptr;
        const QString path = message.value(QStringLiteral("path")).toString();
        if (!window) {
            answer(id, false, QStringLiteral("no window"));
            return;
        }
        const QImage picture = window->grabWindow();
        const bool saved = !picture.isNull() && picture.save(path, "PNG");
        answer(id, saved, saved ? QCborValue(path) : QCborValue(QStringLiteral("the picture was not saved")));
        return;
    }
    // The main window's link state, and its drop handling driven directly
    // (in the product the transfer page's state calls it).
    if (command == QLatin1String("homeState") || command == QLatin1String("dropLink")) {
        HomePageController *home = HomePageController::ofHomePageKey();
        if (!home) {
            answer(id, false, QStringLiteral("no home page"));
            return;
        }
        if (command == QLatin1String("dropLink")) {
            home->onConnectionChanged(ADConnectionState::notConnected);
        }
        QCborMap state;
        state.insert(QStringLiteral("peerName"), home->peerName());
        state.insert(QStringLiteral("connected"), home->connected());
        state.insert(QStringLiteral("disconnected"), home->disconnected());
        state.insert(QStringLiteral("pageIndex"), home->pageIndex());
        state.insert(QStringLiteral("tabIndex"), home->tabIndex());
        answer(id, true, state);
        return;
    }
    // The transfer page: its rows as the list shows them, and the user's
    // actions on it (the bottom bar's button, OPEN, OPEN FOLDER and the cancel of a row).
    if (command == QLatin1String("transferRows") || command == QLatin1String("transferBarButton") ||
        command == QLatin1String("transferOpen") || command == QLatin1String("transferOpenFolder") ||
        command == QLatin1String("transferCancel")) {
        QQuickWindow *window = _window ? _window() : nullptr;
        QQuickItem *page = window ? findItem(window->contentItem(), QStringLiteral("transferGatePage")) : nullptr;
        auto *state = page ? qobject_cast<TransferGatePageState *>(page->property("pageState").value<QObject *>()) : nullptr;
        if (!state) {
            answer(id, false, QStringLiteral("no transfer page"));
            return;
        }
        const int row = int(message.value(QStringLiteral("row")).toInteger(-1));
        if (command == QLatin1String("transferBarButton")) {
            state->barButtonTapped();
        } else if (command == QLatin1String("transferOpen")) {
            state->openItem(row, int(message.value(QStringLiteral("photoIndex")).toInteger(-1)));
        } else if (command == QLatin1String("transferOpenFolder")) {
            state->openFolder(row);
        } else if (command == QLatin1String("transferCancel")) {
            state->cancelRow(row);
        }
        QAbstractListModel *model = state->rows();
        const QHash<int, QByteArray> roles = model->roleNames();
        QCborArray rows;
        for (int i = 0; i < model->rowCount(); ++i) {
            QCborMap fields;
            for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
                fields.insert(QString::fromLatin1(it.value()), QCborValue::fromVariant(model->data(model->index(i), it.key())));
            }
            rows.append(fields);
        }
        QCborMap value;
        value.insert(QStringLiteral("connected"), state->connected());
        value.insert(QStringLiteral("rows"), rows);
        answer(id, true, value);
        return;
    }
    if (command == QLatin1String("quit")) {
        answer(id, true, QCborValue(nullptr));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        return;
    }
    answer(id, false, QStringLiteral("unknown command"));
}
