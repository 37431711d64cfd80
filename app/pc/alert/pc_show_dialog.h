// Dialogs of a window: the root navigator holds the open dialog routes, one
// above the other; each route is a PcShowDialog, the full-window frame that
// a tap outside its content closes, around its `child` (an alert's state,
// drawn by the view named by `childView`). The window's root view draws the
// routes above the page (app/pc/alert/PcShowDialog.qml).
//
// GlobalKey names one element of a window (the home page); a dialog shown
// "on the key" goes to the root navigator of that element's window, and is
// not shown when the key has no element.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class PcShowDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *child READ child CONSTANT)
    Q_PROPERTY(QUrl childView READ childView CONSTANT)
public:
    /// The frame takes the child (its state) and the view that draws it.
    PcShowDialog(std::unique_ptr<QObject> child, QUrl childView);
    ~PcShowDialog() override;

    QObject *child() const { return _child; }
    QUrl childView() const { return _childView; }

private:
    QObject *_child; // owned (a QObject child of the frame)
    QUrl _childView;
};

class RootNavigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject *> routes READ routes NOTIFY routesChanged)
    Q_PROPERTY(int count READ count NOTIFY routesChanged)
public:
    explicit RootNavigator(QObject *parent = nullptr);
    ~RootNavigator() override;

    /// The root navigator of the window the item is shown in (the window's
    /// "navigator" property), or null.
    static RootNavigator *of(QObject *item);

    QList<QObject *> routes() const;
    int count() const { return int(_routes.size()); }
    /// The top route, or null.
    PcShowDialog *top() const;

    /// Opens a dialog route above the others; the navigator owns it.
    PcShowDialog *push(std::unique_ptr<PcShowDialog> route);
    /// Closes the top route (nothing when none is open).
    Q_INVOKABLE void pop();
    /// Closes that route wherever it is (the frame's own tap outside).
    Q_INVOKABLE void popRoute(QObject *route);

signals:
    void routesChanged();

private:
    void remove(qsizetype index);
    QList<PcShowDialog *> _routes;
};

class GlobalKey {
public:
    /// The element now identified by the key, and its window's navigator.
    void attach(QObject *element, RootNavigator *navigator);
    /// Forgets the element (when it is the one attached).
    void detach(QObject *element);

    QObject *currentElement() const { return _element.data(); }
    /// The root navigator of the current element; null without an element.
    RootNavigator *navigator() const { return _element ? _navigator.data() : nullptr; }

private:
    QPointer<QObject> _element;
    QPointer<RootNavigator> _navigator;
};
