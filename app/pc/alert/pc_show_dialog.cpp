#include "app/pc/alert/pc_show_dialog.h"

#include <QQuickItem>
#include <QQuickWindow>

PcShowDialog::PcShowDialog(std::unique_ptr<QObject> child, QUrl childView)
    : _child(child.release()), _childView(std::move(childView)) {
    if (_child) {
        _child->setParent(this);
    }
}

PcShowDialog::~PcShowDialog() = default;

RootNavigator::RootNavigator(QObject *parent) : QObject(parent) {}

RootNavigator::~RootNavigator() {
    qDeleteAll(_routes);
}

RootNavigator *RootNavigator::of(QObject *item) {
    auto *quickItem = qobject_cast<QQuickItem *>(item);
    QQuickWindow *window = quickItem ? quickItem->window() : nullptr;
    if (!window) {
        return nullptr;
    }
    return qobject_cast<RootNavigator *>(window->property("navigator").value<QObject *>());
}

QList<QObject *> RootNavigator::routes() const {
    QList<QObject *> list;
    for (PcShowDialog *route : _routes) {
        list.append(route);
    }
    return list;
}

PcShowDialog *RootNavigator::top() const {
    return _routes.isEmpty() ? nullptr : _routes.last();
}

PcShowDialog *RootNavigator::push(std::unique_ptr<PcShowDialog> route) {
    PcShowDialog *shown = route.release();
    _routes.append(shown);
    emit routesChanged();
    return shown;
}

void RootNavigator::pop() {
    if (!_routes.isEmpty()) {
        remove(_routes.size() - 1);
    }
}

void RootNavigator::popRoute(QObject *route) {
    // Compared by address only: a route that was closed already may be gone.
    for (qsizetype i = 0; i < _routes.size(); ++i) {
        if (static_cast<QObject *>(_routes.at(i)) == route) {
            remove(i);
            return;
        }
    }
}

void RootNavigator::remove(qsizetype index) {
    PcShowDialog *route = _routes.takeAt(index);
    emit routesChanged();
    // A route is usually closed from one of its own taps: let that tap end
    // before its state goes.
    route->deleteLater();
}

void GlobalKey::attach(QObject *element, RootNavigator *navigator) {
    _element = element;
    _navigator = navigator;
}

void GlobalKey::detach(QObject *element) {
    if (_element == element) {
        _element = nullptr;
        _navigator = nullptr;
    }
}
