// The main window's controller, one for the life of the main window: the
// seven page slots and the side-bar tabs, the alerts asked before leaving a
// running transfer or backup, the page jumps other screens call, the
// callbacks the other windows send through the host, and the agent of the
// transfer screens. HomePage.qml draws it; every rule lives here.
//
// Pages of the page area: 0 blank, 1 QR, 2 transfer, 3 history, 4
// downloader home, 5 downloader list, 6 backup. Tabs: 0 Transfer, 3 Video
// Downloader, 4 Backup.
#pragma once

#include "app/pc/home/home_page_hooks.h"
#include "app/pc/home/pc_bar.h"
#include "app/pc/home/qrcode_page.h"
#include "app/transfer_pc_ui/src/page/gate/gate_external_agent.h"
#include "app/transfer_pc_ui/src/page/history/history_page_state.h"
#include "app/utility/service.h"

#include <QCborArray>
#include <QCborValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQuickWindow;
class AndroidTransferController;
class HomePhoneLink;

/// Moves the page area: the page it shows, kept while the window lives.
class PageViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
public:
    explicit PageViewController(int initialPage = 0, QObject *parent = nullptr) : QObject(parent), _page(initialPage) {}
    int page() const { return _page; }
    /// Shows the page at once (no animation).
    void jumpToPage(int page) {
        if (_page != page) {
            _page = page;
            emit pageChanged();
        }
    }

signals:
    void pageChanged();

private:
    int _page;
};

class HomePageController : public QObject, public GateExternalAgent, public HistoryPageHost {
    Q_OBJECT
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY pageIndexChanged)
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabIndexChanged)
    Q_PROPERTY(int downloadPageIndex READ downloadPageIndex NOTIFY downloadPageIndexChanged)
    Q_PROPERTY(bool historyShown READ historyShown NOTIFY historyShownChanged)
    Q_PROPERTY(bool historyReady READ historyReady NOTIFY historyReadyChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY linkChanged)
    Q_PROPERTY(bool disconnected READ disconnected WRITE setDisconnected NOTIFY linkChanged)
    Q_PROPERTY(QString peerName READ peerName WRITE setPeerName NOTIFY linkChanged)
    Q_PROPERTY(QString backupWifiUri READ backupWifiUri WRITE setBackupWifiUri NOTIFY linkChanged)
    Q_PROPERTY(bool showGate READ showGate NOTIFY showGateChanged)
    Q_PROPERTY(bool updateKeepAlive READ updateKeepAlive WRITE setUpdateKeepAlive NOTIFY updateKeepAliveChanged)
    Q_PROPERTY(QObject *pageController READ pageController NOTIFY pageControllerChanged)
    Q_PROPERTY(QVariantMap groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QObject *barState READ barState CONSTANT)
    Q_PROPERTY(QObject *qrcodeState READ qrcodeState NOTIFY qrcodeStateChanged)
public:
    enum Page { blankPage = 0, qrcodePage = 1, transferPage = 2, historyPage = 3, downloadHomePage = 4,
                downloadListPage = 5, backupPage = 6 };
    enum Tab { transferTab = 0, downloaderTab = 3, backupTab = 4 };

    static constexpr int kMinWidth = 768;
    static constexpr int kMinHeight = 576;
    static constexpr int kTopBarHeight = 50;
    static constexpr int kLeftBarWidth = 70;

    /// The rebuild groups of the window's parts.
    static const QStringList groupIds; // "topBarId", "leftBarId", "qrcodeId", "transferId", "backupId"

    /// Makes the file service and starts the host's query of Wi-Fi Direct
    /// support (kept by Shell).
    explicit HomePageController(HomePageHooks hooks = HomePageHooks::defaults(), QObject *parent = nullptr);
    ~HomePageController() override;

    /// The controller of the page that AppPages::homePageGlobalKey
    /// identifies, when that page is a home page; null otherwise (how the
    /// downloader and the backup page reach the main window).
    static HomePageController *ofHomePageKey();

    // --- state -------------------------------------------------------------
    int pageIndex() const { return _pageIndex; }
    int tabIndex() const { return _tabIndex; }
    int downloadPageIndex() const { return _downloadPageIndex; }
    bool historyShown() const { return _historyShown; }
    /// The connection service's document factory has come: the history
    /// page can be made (an empty page stands in its place until then).
    bool historyReady() const { return _historyFactory != nullptr; }
    std::shared_ptr<DocumentFactory> historyDocumentFactory() const override { return _historyFactory; }
    bool connected() const { return _connected; }
    void setConnected(bool connected);
    bool disconnected() const { return _disconnected; }
    void setDisconnected(bool disconnected);
    QString peerName() const { return _peerName; }
    void setPeerName(const QString &name);
    /// The pairing payload of the backup page ("" until there is one).
    QString backupWifiUri() const { return _backupWifiUri; }
    void setBackupWifiUri(const QString &uri);
    /// Whether the transfer page is the page shown.
    bool showGate() const { return _showGate; }
    bool updateKeepAlive() const { return _updateKeepAlive; }
    void setUpdateKeepAlive(bool keepAlive);
    QObject *pageController() const { return _pageController.get(); }
    /// Rebuild count per group id.
    QVariantMap groups() const { return _groups; }
    const FileService &fileService() const { return _fileService; }

    // --- pairing (set by the phone link's code; the QR page shows them as
    // they were at its last rebuild) ------------------------------------------
    /// The pairing payload ("" while there is none). Never printed.
    QString wifiUri() const { return _wifiUri; }
    void setWifiUri(const QString &uri) { _wifiUri = uri; }
    /// The last start ended without a payload.
    bool noNetwork() const { return _noNetwork; }
    void setNoNetwork(bool noNetwork) { _noNetwork = noNetwork; }
    /// The hotspot failed and the PC's address on its network is paired instead.
    bool ipMode() const { return _ipMode; }
    void setIpMode(bool ipMode) { _ipMode = ipMode; }
    /// The hotspot's name, or in IP mode the Wi-Fi network's ("" when none).
    QString ssid() const { return _ssid; }
    void setSsid(const QString &ssid) { _ssid = ssid; }

    /// The title bar's state, for the life of the window.
    PcBarState *pcBarState() const { return _barState.get(); }
    QObject *barState() const { return _barState.get(); }
    /// The QR page as it was made at the last rebuild of "qrcodeId".
    QrcodePageState *qrcodePageState() const { return _qrcodePage.get(); }
    QObject *qrcodeState() const { return _qrcodePage.get(); }

    // --- lifecycle (the home page calls these) -------------------------------
    /// The page's state is made: the page view, the minimum window size
    /// 768 x 576, the update check (not waited for).
    Q_INVOKABLE void onInit();
    /// After the first frame: the phone link, the three host callbacks, the
    /// home page's statistics, the QR page.
    Q_INVOKABLE void onReady();
    /// The page goes away.
    Q_INVOKABLE void onClose();
    /// The home page element: the key identifies it from now on, and its
    /// first frame runs onReady().
    Q_INVOKABLE void attachPage(QObject *page);
    Q_INVOKABLE void detachPage(QObject *page);

    // --- side-bar tabs and page buttons ----------------------------------------
    QCoro::Task<> onTransferEvent();
    QCoro::Task<> showBackupPageEvent();
    void showDownloadFileHomePageEvent();
    void switchDownloadPage(bool completePage = false);
    void onQRCodePageTapHistory();
    void onHistoryTapBack();
    /// The title bar's settings icon.
    Q_INVOKABLE void tapSetting();
    /// Closes the open dialog of the home page (nothing without one).
    Q_INVOKABLE void popContext();
    /// The QR page's Reload: the pairing starts again (not waited for).
    Q_INVOKABLE void reload();
    /// The QR page's "Not installed?": the app-download dialog on the home
    /// page's key (nothing without a home page); no statistics.
    Q_INVOKABLE void popAppQRCode();
    /// The side bar's app button: its statistics, then the app-download
    /// dialog on the window of the tapped item.
    Q_INVOKABLE void popDownloadEvent(QObject *context);

    // The views' taps (the tasks above, not waited for).
    Q_INVOKABLE void transferTabTapped();
    Q_INVOKABLE void downloaderTabTapped();
    Q_INVOKABLE void backupTabTapped();
    Q_INVOKABLE void historyTapped() { onQRCodePageTapHistory(); }
    Q_INVOKABLE void historyBackTapped() { onHistoryTapBack(); }
    Q_INVOKABLE void downloadSwitchTapped(bool completePage) { switchDownloadPage(completePage); }

    // --- page jumps ----------------------------------------------------------------
    void jumpToBlankPage();
    void jumpToQrcodePage();
    void jumpToTransferGatePage();
    void jumpToHistoryPage();
    void jumpToDownloadHomePage();
    void jumpToDownloadPage(bool completePage = false);
    QCoro::Task<> jumpToBackupPage();

    /// An ordinary link the backup page accepted: the transfer page shows it.
    QCoro::Task<> jumpToTransferGatePageFromBackup(std::shared_ptr<AndroidTransferController> controller);
    /// The phone link's code, when the controller runs it (null otherwise).
    HomePhoneLink *phoneLink() const { return _phoneLink; }

    /// Rebuilds the named groups (every group when none is named).
    void update(const QStringList &ids = {});

    // --- relayed host callbacks ------------------------------------------------------
    /// "Settings.onSave" [SSID name, SSID password]: the document factory's
    /// file folder becomes the receive folder now in the registry.
    QCoro::Task<> refreshAfterSave(QCborArray arguments);
    /// "Setting.statistics" [kind, click path]: 0 click, 1 page in, 2 page
    /// out; any other kind does nothing.
    void settingStatics(const QCborArray &arguments);
    /// "Update.execute" [].
    void executeInstall();

    // --- agent of the transfer screens ------------------------------------------------
    using QObject::event;
    double windowWidth() override;
    void event(const QString &name, const nlohmann::ordered_json &parameters) override;
    void onConnectionChanged(ADConnectionState state) override;
    void reconnect() override;
    QCoro::Task<> openFile(QString path) override;
    QCoro::Task<> openDir(QString path) override;
    QCoro::Task<QStringList> selectFiles(std::optional<QString> folder) override;
    QCoro::Task<QString> getBorviId() override;

    // The two leave alerts; `onLeave` runs after the dialog is closed.
    static const QString backupAlertMessage;   // "The file is being backed up, are you sure you want to cancel?"
    static const QString backupAlertStay;      // "Continue backup"
    static const QString transferAlertMessage; // "Transferring will be terminated after leaving, are you sure?"
    static const QString transferAlertStay;    // "Continue Transferring"
    static const QString fileMissingToast;     // "File does not exist."
    static const QString folderMissingToast;   // "Folder does not exist."
    void showBackupNowAlert(std::function<void()> onLeave);
    void showTransferringNowAlert(std::function<void()> onLeave);

signals:
    void pageIndexChanged();
    void tabIndexChanged();
    void downloadPageIndexChanged();
    void historyShownChanged();
    void historyReadyChanged();
    void linkChanged();
    void showGateChanged();
    void updateKeepAliveChanged();
    void pageControllerChanged();
    void groupsChanged();
    void qrcodeStateChanged();

private:
    friend class HomePhoneLink;
    void installPhoneLink();
    void awaitHistoryFactory();
    void setPageIndex(int page);
    void setTabIndex(int tab);
    void setDownloadPageIndex(int index);
    void setHistoryShown(bool shown);
    void setShowGate(bool shown);
    void statistic(HomeStatistic which, const QString &path = QString());
    void realTransferEvent();
    QCoro::Task<> realBackupEvent();
    void realDownloadEvent(bool completePage);
    QCoro::Task<> leaveBackupForTransfer();
    void showLeaveAlert(const QString &message, const QString &stay, std::function<void()> onLeave);
    void registerHostCallbacks();
    QObject *currentPage() const;
    void rebuildQrcodePage();

    HomePageHooks _hooks;
    FileService _fileService;
    std::unique_ptr<PageViewController> _pageController;
    int _pageIndex = 0;
    int _tabIndex = 0;
    int _downloadPageIndex = 0;
    bool _historyShown = false;
    std::shared_ptr<DocumentFactory> _historyFactory;
    bool _connected = false;
    bool _disconnected = false;
    QString _peerName;
    QString _backupWifiUri;
    bool _showGate = true;
    bool _updateKeepAlive = true;
    bool _ready = false;
    QVariantMap _groups;
    QPointer<QQuickWindow> _window;
    QPointer<QObject> _page;
    QString _wifiUri;
    bool _noNetwork = false;
    bool _ipMode = false;
    QString _ssid;
    std::unique_ptr<PcBarState> _barState;
    std::unique_ptr<QrcodePageState> _qrcodePage;
    HomePhoneLink *_phoneLink = nullptr; // a child
};
