// The main window's own title bar (the window is frameless): the logo, the
// linked phone's name with its link dot, and the website, settings,
// minimize, maximize-or-restore and close icons (app/pc/home/PcBar.qml).
//
// PcBarState is the bar's state for the life of the bar, across its
// rebuilds: when it is made (before the first frame) it tells the host,
// once, which parts of the bar are the caption and which are buttons; it
// keeps whether it believes the window is maximized, and it sends the
// window's system commands.
#pragma once

#include "app/utility/hittest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

class PcBarState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)
    Q_PROPERTY(QVariantList areas READ areasForView CONSTANT)
public:
    static constexpr int height = 50;
    static constexpr int iconSize = 24;

    /// Positions of the icons in the area list (and left to right in the bar).
    enum Icon { website = 0, setting = 1, minimize = 2, maximize = 3, close = 4, caption = 5 };

    /// What the bar's icons do besides the window's own commands.
    struct Actions {
        std::function<void()> onWebsite;
        std::function<void()> onSetting;
        std::function<void()> onMinimize;
        std::function<void()> onClose;
    };

    /// The six areas sent to the host, in their order: one client area per
    /// icon (x counted back from the window's right edge, starting at the
    /// icon's left edge), then the caption across the whole bar.
    static QList<PlatformWindowsHitTestItem> hitTestAreas();

    explicit PcBarState(Actions actions, QObject *parent = nullptr);

    bool maximized() const { return _maximized; }
    /// The areas as the view reads them: [{x, y, width, height}, ...].
    QVariantList areasForView() const;
    /// "qrc:/app/assets/svg/icon_head_shrink.svg" while maximized, else
    /// "..._max.svg": the picture the view shows when it is next built.
    Q_INVOKABLE QString maximizeIcon() const;
    /// Whether the areas have been sent.
    bool started() const { return _started; }

    /// The bar is being made: the first call sends the areas to the host;
    /// later calls (the bar's rebuilds) do nothing.
    Q_INVOKABLE void initState();

    // The icons' taps.
    Q_INVOKABLE void tapWebsite();
    Q_INVOKABLE void tapSetting();
    /// Command 61472, then the minimize action.
    Q_INVOKABLE void tapMinimize();
    /// While maximized command 61728 (restore), else 61488 (maximize); then
    /// the flag turns over. The bar is not redrawn for it.
    Q_INVOKABLE void tapMaximize();
    /// Command 61536, then the close action.
    Q_INVOKABLE void tapClose();

signals:
    void maximizedChanged();

private:
    Actions _actions;
    bool _maximized = false;
    bool _started = false;
};
