// The toast of one window: a short text over the window's content that goes
// by itself. The window instance makes one overlay per window and draws it
// above the pages and dialogs (app/pc/toast/Toast.qml); showToast() puts
// its text on the overlay of the current window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class ToastOverlay : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    /// How long a toast stays (a new toast starts the time afresh).
    static inline int durationMs = 2000;

    explicit ToastOverlay(QObject *parent = nullptr);
    ~ToastOverlay() override;

    /// The overlay of this instance's window: the newest one still alive.
    static ToastOverlay *current();

    QString text() const { return _text; }
    bool shown() const { return _shown; }

    Q_INVOKABLE void show(const QString &text);
    Q_INVOKABLE void hide();

signals:
    void changed();

private:
    QString _text;
    bool _shown = false;
    QTimer _timer;
    QPointer<ToastOverlay> _previous;
};
