#include "app/pc/toast/toast_overlay.h"

namespace {
QPointer<ToastOverlay> &currentOverlay() {
    static QPointer<ToastOverlay> overlay;
    return overlay;
}
} // namespace

ToastOverlay::ToastOverlay(QObject *parent) : QObject(parent), _previous(currentOverlay()) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &ToastOverlay::hide);
    currentOverlay() = this;
}

ToastOverlay::~ToastOverlay() {
    if (currentOverlay() == this) {
        currentOverlay() = _previous;
    }
}

ToastOverlay *ToastOverlay::current() {
    return currentOverlay().data();
}

void ToastOverlay::show(const QString &text) {
    _text = text;
    _shown = true;
    _timer.start(durationMs);
    emit changed();
}

void ToastOverlay::hide() {
    _timer.stop();
    if (_shown) {
        _shown = false;
        emit changed();
    }
}
