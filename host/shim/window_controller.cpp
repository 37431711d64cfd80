#include "host/shim/window_controller.h"

#include <QCborMap>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

namespace {

constexpr double kToTheEdge = 65536.0;
constexpr int kMaxSide = 16384;

std::optional<double> number(const QCborValue &v) {
    if (v.isDouble()) return v.toDouble();
    if (v.isInteger()) return double(v.toInteger());
    return std::nullopt;
}

} // namespace

std::optional<HitTestArea> HitTestArea::fromMap(const QCborValue &value) {
    if (!value.isMap()) return std::nullopt;
    const QCborMap m = value.toMap();
    const QCborValue code = m.value(QStringLiteral("code"));
    const auto x = number(m.value(QStringLiteral("x")));
    const auto y = number(m.value(QStringLiteral("y")));
    const auto w = number(m.value(QStringLiteral("width")));
    const auto h = number(m.value(QStringLiteral("height")));
    if (!code.isInteger() || !x || !y || !w || !h) return std::nullopt;
    HitTestArea area;
    area.code = int(code.toInteger());
    area.x = *x;
    area.y = *y;
    area.width = *w;
    area.height = *h;
    return area;
}

int hitTest(const QList<HitTestArea> &areas, QPointF point, QSizeF windowSize) {
    for (const HitTestArea &a : areas) {
        const double left = a.x < 0 ? windowSize.width() + a.x : a.x;
        const double right = a.width >= kToTheEdge ? windowSize.width() : left + a.width;
        const double top = a.y < 0 ? windowSize.height() + a.y : a.y;
        const double bottom = a.height >= kToTheEdge ? windowSize.height() : top + a.height;
        if (point.x() >= left && point.x() < right && point.y() >= top && point.y() < bottom) {
            return a.code;
        }
    }
    return kHitClient;
}

WindowController::WindowController(WindowFacts facts, QObject *parent) : QObject(parent), _facts(std::move(facts)) {}

WindowController::~WindowController() {
    if (_window) _window->removeEventFilter(this);
}

void WindowController::watch(QQuickWindow *window) {
    if (_window) _window->removeEventFilter(this);
    _window = window;
    _watched = window;
    // Forget the window as soon as it starts going.
    connect(window, &QObject::destroyed, this, [this] { _watched = nullptr; });
    window->installEventFilter(this);
}

void WindowController::adopt(QQuickWindow *window) {
    if (!window || window == _window) return;
    watch(window);
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (_facts.topMost) flags |= Qt::WindowStaysOnTopHint;
    window->setFlags(flags);
    window->setTitle(_facts.title);
    window->resize(_facts.width, _facts.height);
    if (!_minimumSize.isEmpty()) window->setMinimumSize(_minimumSize);
    reportSizeSoon();
}

void WindowController::show() {
    if (!_window) return;
    _window->show();
    _window->requestActivate();
}

void WindowController::raise() {
    if (!_window) return;
    if (_window->windowStates() & Qt::WindowMinimized) {
        _window->showNormal();
    } else {
        _window->show();
    }
    _window->raise();
    _window->requestActivate();
}

void WindowController::setMinimumSize(int width, int height) {
    _minimumSize = QSize(qBound(0, width, kMaxSide), qBound(0, height, kMaxSide));
    if (!_window) return;
    _window->setMinimumSize(_minimumSize);
}

bool WindowController::systemCommand(qint64 code) {
    if (!_window) return false;
    switch (code) {
    case 61472: // minimise
        _window->showMinimized();
        return true;
    case 61488: // maximise
        _window->showMaximized();
        return true;
    case 61536: // close
        _window->close();
        return true;
    case 61728: // restore
        _window->showNormal();
        return true;
    default:
        return false;
    }
}

void WindowController::reportSizeSoon() {
    // Several resizes in one turn of the loop make one report.
    if (_sizeReportPending) return;
    _sizeReportPending = true;
    QTimer::singleShot(0, this, [this] {
        _sizeReportPending = false;
        if (_window) emit sizeChanged(double(_window->width()), double(_window->height()));
    });
}

bool WindowController::eventFilter(QObject *watched, QEvent *event) {
    if (!_watched || watched != _watched) return QObject::eventFilter(watched, event);
    // Only these events are looked at; none of them reaches a window that is
    // being destroyed (it gets hide and surface events then), so the window
    // is read only while it is whole.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    QQuickWindow *window = _window.data();
    if (!window) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        reportSizeSoon();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) break;
        if (hitTest(_areas, mouse->position(), QSizeF(window->size())) != kHitCaption) break;
        if (event->type() == QEvent::MouseButtonDblClick) {
            // As on Windows: a double click on the caption maximises or restores.
            if (window->windowStates() & Qt::WindowMaximized) {
                window->showNormal();
            } else {
                window->showMaximized();
            }
        } else {
            const QPointF at = mouse->position();
            window->startSystemMove();
            emit moveRequested(at);
        }
        return true; // the caption is the window system's, not the page's
    }
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        if (drag->mimeData() && drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            emit dragEntered();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (drag->mimeData() && drag->mimeData()->hasUrls()) drag->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        emit dragExited();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        QStringList urls;
        if (drop->mimeData()) {
            for (const QUrl &url : drop->mimeData()->urls()) {
                if (url.isLocalFile()) urls.append(url.toString(QUrl::FullyEncoded));
            }
        }
        drop->acceptProposedAction();
        if (!urls.isEmpty()) emit filesDropped(urls);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
