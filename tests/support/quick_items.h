// Finding, measuring and tapping the items of an offscreen Qt Quick view,
// shared by the screen tests.
#pragma once

#include <QDir>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QtTest>

namespace quick {

/// The folder screenshots are saved in (the test's environment names it).
inline QString artifacts(const char *variable) {
    const QString folder = qEnvironmentVariable(variable, QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

/// Every visible item with that object name, breadth first.
inline QList<QQuickItem *> findAll(QQuickItem *root, const QString &name) {
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item->isVisible()) {
            continue;
        }
        if (item->objectName() == name) {
            found.append(item);
        }
        pending.append(item->childItems());
    }
    return found;
}

inline QQuickItem *find(QQuickItem *root, const QString &name) {
    const auto all = findAll(root, name);
    return all.isEmpty() ? nullptr : all.first();
}

/// Every visible item of a kind (a Qt Quick class name such as "QQuickText").
inline QList<QQuickItem *> allOfKind(QQuickItem *root, const char *className) {
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item->isVisible()) {
            continue;
        }
        if (item->inherits(className)) {
            found.append(item);
        }
        pending.append(item->childItems());
    }
    return found;
}

inline QRect inWindow(QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

/// A left click at the item's centre.
inline void tapItem(QQuickWindow *window, QQuickItem *item) {
    QVERIFY(item);
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
}

/// The look a test row asks for: a data tag starting "dark" forces the dark palette.
inline bool darkRow() { return QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("dark")); }
inline QString suffix(bool dark) { return dark ? QStringLiteral("-dark") : QString(); }

} // namespace quick
