// The settings window ("/settings"): a frameless window of its own with a
// title bar (PcSetBar), two side tabs (PcSetSide: "Function", "About") and
// the right pane, which shows the settings content (SettingContentState)
// or the About pane (version and three links to the product's web site).
//
// The window shares nothing in memory with the main window: it reads and
// writes the registry-backed settings of PcUtility and tells the main window
// about a SAVE through the host's relayed callbacks "Settings.onSave" and
// "Setting.statistics" ([kind, path]: 0 a click, 1 the page shown, 2 the
// page left).
#pragma once

#include "app/pc/settings/setting_content_state.h"
#include "app/utility/hittest.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

/// The title bar's state: its hit-test areas, sent once when it is made,
/// and its close icon.
class PcSetBarState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList areas READ areasForView CONSTANT)
public:
    static constexpr int height = 34;

    /// The close icon's client area (x = -52, 40 x 34), then the caption
    /// across the whole bar (0, 65536 x 34).
    static QList<PlatformWindowsHitTestItem> hitTestAreas();

    explicit PcSetBarState(std::function<void()> onClose, QObject *parent = nullptr);

    QVariantList areasForView() const;
    bool started() const { return _started; }
    /// The bar is being made: the first call sends the areas.
    Q_INVOKABLE void initState();
    /// The page-left record, then the system command close. Nothing is saved.
    Q_INVOKABLE void tapClose();

private:
    std::function<void()> _onClose;
    bool _started = false;
};

/// The side tabs: 1 "Function" (the initial one), 2 "About".
class PcSetSideState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
public:
    enum Tab { function = 1, about = 2 };

    explicit PcSetSideState(std::function<void(int page)> switchPage, QObject *parent = nullptr);

    int selected() const { return _selected; }
    /// Selects "Function" and shows page 0 (also when already selected).
    Q_INVOKABLE void tapFunction();
    /// Selects "About" and shows page 1 (also when already selected).
    Q_INVOKABLE void tapAbout();

signals:
    void selectedChanged();

private:
    void select(int tab, int page);

    std::function<void(int)> _switchPage;
    int _selected = function;
};

class SettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY pageChanged)
    Q_PROPERTY(int generation READ generation NOTIFY pageChanged)
    Q_PROPERTY(QObject *barState READ barState CONSTANT)
    Q_PROPERTY(QObject *sideState READ sideState CONSTANT)
    Q_PROPERTY(QObject *content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString versionName READ versionName NOTIFY versionNameChanged)
public:
    static constexpr int kMinWidth = 685;
    static constexpr int kMinHeight = 480;
    static constexpr qint64 kCloseCommand = 61536;

    static const QString onSaveName;     // "Settings.onSave"
    static const QString statisticsName; // "Setting.statistics"
    static const QString onMessageName;  // "Settings.onMessage"
    static const QString saveClick;      // "/setting/content/save"

    /// The three links of the About pane: their texts and paths on the
    /// product's web site.
    static const QString termsPath;   // "/guide/ios/t/tos.html"
    static const QString privacyPath; // "/guide/ios/t/privacy.html"
    static const QString websitePath; // "/"

    /// Asks for the window's minimum size (685 x 480) and starts loading the
    /// settings content and the version name.
    explicit SettingsController(QObject *parent = nullptr);
    ~SettingsController() override;

    int pageIndex() const { return _pageIndex; }
    int generation() const { return _generation; }
    QObject *barState() { return &_barState; }
    QObject *sideState() { return &_sideState; }
    /// The settings content while page 0 is shown (null on the About pane).
    SettingContentState *contentState() const { return _content.get(); }
    QObject *content() const { return _content.get(); }
    QString versionName() const { return _versionName; }
    bool ready() const { return _ready; }

    /// Stores the index and rebuilds the page. Coming back to page 0 makes
    /// the settings content anew, which loads every value again.
    Q_INVOKABLE void switchPage(int index);
    /// Relays "Settings.onSave" [name, passphrase], then the save click.
    void onSave(const QString &name, const QString &passphrase);
    /// The handler of "Settings.onMessage": the text on the console.
    void onMessage(const QString &text);

    /// "https://" + the product's web host + path.
    static QString webPage(const QString &path);
    /// Opens that page of the web site through the host; the answer is
    /// ignored.
    Q_INVOKABLE void openWebPage(const QString &path);

    /// The page is made: once its window shows its first frame the window
    /// registers "Settings.onMessage" and relays the page-shown record.
    Q_INVOKABLE void attachPage(QObject *page);
    /// Runs once, when the page is on screen.
    void onReady();

signals:
    void pageChanged();
    void contentChanged();
    void versionNameChanged();

private:
    void makeContent();
    static QCoro::Task<> loadVersionName(QPointer<SettingsController> self);

    PcSetBarState _barState;
    PcSetSideState _sideState;
    std::unique_ptr<SettingContentState, void (*)(SettingContentState *)> _content;
    int _pageIndex = 0;
    int _generation = 0;
    QString _versionName;
    QPointer<QObject> _window;
    bool _ready = false;
};
