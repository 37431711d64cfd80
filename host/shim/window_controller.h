// What the host does to the one window of an instance: frameless and sized
// as asked, shown, raised, its minimum size, the window system commands, the
// hit-test areas of its title bar, its size reported back, and the files
// dropped on it.
#pragma once

#include "host/common/window_facts.h"

#include <QCborValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

#include <QQuickWindow>

/// One area of a frameless window's title bar.
struct HitTestArea {
    int code = 1; // 1 the client's own point, 2 the caption (drags the window)
    double x = 0; // negative: from the right edge
    double y = 0;
    double width = 0; // 65536: up to the right edge
    double height = 0;

    /// From the map the application sends; none when it is malformed.
    static std::optional<HitTestArea> fromMap(const QCborValue &value);
};

inline constexpr int kHitClient = 1;
inline constexpr int kHitCaption = 2;

/// The code of the first area that holds the point, in a window of the given
/// size; the client's when none does.
int hitTest(const QList<HitTestArea> &areas, QPointF point, QSizeF windowSize);

class WindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowController(WindowFacts facts, QObject *parent = nullptr);
    ~WindowController() override;

    const WindowFacts &facts() const { return _facts; }

    /// Takes charge of the instance's window: frameless, sized and titled as
    /// asked. A second call with the same window does nothing.
    void adopt(QQuickWindow *window);
    QQuickWindow *window() const { return _window.data(); }

    void show();
    void raise();
    void setMinimumSize(int width, int height);
    /// Minimise 61472, maximise 61488, close 61536, restore 61728; false for
    /// any other code.
    bool systemCommand(qint64 code);
    void setHitTestAreas(QList<HitTestArea> areas) { _areas = std::move(areas); }
    const QList<HitTestArea> &hitTestAreas() const { return _areas; }

signals:
    /// The window's size changed (logical pixels); sent once after adoption too.
    void sizeChanged(double width, double height);
    void dragEntered();
    void dragExited();
    /// Files dropped on the window, as file URLs.
    void filesDropped(QStringList urls);
    /// A press on a caption area handed the window to the window system to
    /// move (whether the platform can move it, offscreen for one, aside).
    void moveRequested(QPointF at);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QQuickWindow *window);
    void reportSizeSoon();

    WindowFacts _facts;
    QPointer<QQuickWindow> _window;
    // What the filter watches, compared as a plain object: events reach the
    // filter while the window is being destroyed, when it is no longer a
    // QQuickWindow and _window must not be read for them.
    QObject *_watched = nullptr;
    QList<HitTestArea> _areas;
    // A minimum size asked for before the window existed (a page sets it
    // while it is being made), applied when the window is adopted.
    QSize _minimumSize;
    bool _sizeReportPending = false;
};
