// The "/update" window: a small frameless window that offers the stored
// update package. It installs nothing itself: UPDATE asks the main window,
// through the relayed callback "Update.execute", and closes this window.
#pragma once

#include "app/utility/hittest.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

/// The update window's title bar: logo, title, minimise and close icons.
/// When it is first made it tells the host which parts are buttons and
/// which drag the window.
class UpdateBarState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList areas READ areasForView CONSTANT)
public:
    static constexpr int height = 32;
    enum Icon { minimize = 0, close = 1, caption = 2 };

    /// The minimise and close icons (client areas counted back from the
    /// right edge), then the caption across the whole bar.
    static QList<PlatformWindowsHitTestItem> hitTestAreas();

    explicit UpdateBarState(QObject *parent = nullptr);
    QVariantList areasForView() const;
    bool started() const { return _started; }

    /// Sends the areas on the first call; later calls do nothing.
    Q_INVOKABLE void initState();
    /// System command minimise (61472).
    Q_INVOKABLE void tapMinimize();
    /// System command close (61536); nothing is installed.
    Q_INVOKABLE void tapClose();

private:
    bool _started = false;
};

class UpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionText READ versionText NOTIFY rebuilt)
    Q_PROPERTY(int generation READ generation NOTIFY rebuilt)
    Q_PROPERTY(QObject *barState READ barState CONSTANT)
public:
    static constexpr int kMinWidth = 427;
    static constexpr int kMinHeight = 180;

    /// Asks the host for the window's minimum size, 427 x 180.
    explicit UpdateController(QObject *parent = nullptr);

    QString versionText() const { return _versionText; }
    int generation() const { return _generation; }
    QObject *barState() { return &_bar; }

    /// The page is on screen: reads the stored package's version code
    /// ("update.custom.zip.version", an integer or its decimal text) and
    /// shows it as "a.b.c.d"; anything else leaves the text empty.
    Q_INVOKABLE void onShown();
    QCoro::Task<> loadVersion();

    /// UPDATE: relays "Update.execute" with no arguments (no answer is
    /// awaited), then closes this window.
    Q_INVOKABLE void updateVersion();

    /// Rebuilds the page.
    Q_INVOKABLE void update();

signals:
    void rebuilt();

private:
    UpdateBarState _bar;
    QString _versionText;
    int _generation = 0;
};
