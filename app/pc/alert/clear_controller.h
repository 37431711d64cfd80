// The controller of the "/clear" window: its page is a ClearAlert alone,
// with neither action (its buttons leave the alert on screen).
#pragma once

#include "app/pc/alert/alerts.h"

#include <QObject>

class ClearController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *alert READ alert CONSTANT)
    Q_PROPERTY(int generation READ generation NOTIFY rebuilt)
public:
    static constexpr int kMinWidth = 427;
    static constexpr int kMinHeight = 180;

    /// Sets the window's minimum size to 427 x 180.
    explicit ClearController(QObject *parent = nullptr);

    QObject *alert() { return &_alert; }
    int generation() const { return _generation; }
    /// Rebuilds the page.
    Q_INVOKABLE void update();

signals:
    void rebuilt();

private:
    ClearAlert _alert;
    int _generation = 0;
};
