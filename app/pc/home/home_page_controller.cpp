#include "app/pc/home/home_page_controller.h"

#include "app/common/async.h"
#include "app/common/string_path_extension.h"
#include "app/pc/alert/alerts.h"
#include "app/pc/alert/pc_show_dialog.h"
#include "app/pc/app_pages.h"
#include "app/pc/backup/backup_view_control.h"
#include "app/pc/download/download_ui/download_code_widget.h"
#include "app/pc/home/home_phone_link.h"
#include "app/pc/home/pc_operation.h"
#include "app/pc/pc_utility.h"
#include "app/pc/screen_settings.h"
#include "app/utility/application.h"
#include "app/utility/shell.h"
#include "app/utility/user_directory.h"

#include <QDebug>
#include <QQuickItem>
#include <QQuickWindow>

const QStringList HomePageController::groupIds{QStringLiteral("topBarId"), QStringLiteral("leftBarId"),
                                               QStringLiteral("qrcodeId"), QStringLiteral("transferId"),
                                               QStringLiteral("backupId")};

const QString HomePageController::backupAlertMessage =
    QStringLiteral("The file is being backed up, are you sure you want to cancel?");
const QString HomePageController::backupAlertStay = QStringLiteral("Continue backup");
const QString HomePageController::transferAlertMessage =
    QStringLiteral("Transferring will be terminated after leaving, are you sure?");
const QString HomePageController::transferAlertStay = QStringLiteral("Continue Transferring");
const QString HomePageController::fileMissingToast = QStringLiteral("File does not exist.");
const QString HomePageController::folderMissingToast = QStringLiteral("Folder does not exist.");

namespace {
const QString kBackupClick = QStringLiteral("/main/leftBar/backup");
} // namespace

HomePageController::HomePageController(HomePageHooks hooks, QObject *parent)
    : QObject(parent), _hooks(HomePageHooks::withFallbacks(std::move(hooks))) {
    for (const QString &id : groupIds) {
        _groups.insert(id, 0);
    }
    QPointer<HomePageController> self(this);
    PcBarState::Actions bar;
    bar.onWebsite = [] {
        detach(Shell::execute(ScreenSettings::current().webSite()), QStringLiteral("HomePageController open the web site"));
    };
    bar.onSetting = [self] {
        if (self) self->tapSetting();
    };
    bar.onMinimize = [] {};
    bar.onClose = [] {};
    _barState = std::make_unique<PcBarState>(std::move(bar));
    rebuildQrcodePage();
    installPhoneLink();
    awaitHistoryFactory();
    // The hotspot start asks for it later; the answer is kept by Shell.
    detach(Shell::supportWifiDirect(), QStringLiteral("HomePageController supportWifiDirect"));
}

void HomePageController::awaitHistoryFactory() {
    auto wait = [](QPointer<HomePageController> self,
                   std::function<QCoro::Task<std::shared_ptr<DocumentFactory>>()> factory) -> QCoro::Task<> {
        std::shared_ptr<DocumentFactory> made = co_await factory();
        if (self && made && !self->_historyFactory) {
            self->_historyFactory = std::move(made);
            emit self->historyReadyChanged();
        }
    };
    detach(wait(QPointer<HomePageController>(this), _hooks.documentFactory),
           QStringLiteral("HomePageController document factory"));
}

void HomePageController::installPhoneLink() {
    if (!_hooks.phoneLink) {
        return;
    }
    _phoneLink = new HomePhoneLink(*this, *_hooks.phoneLink);
    QPointer<HomePhoneLink> link(_phoneLink);
    HomePageHooks fallbacks = HomePageHooks::withFallbacks({});
    _hooks.stopConnectService = [link, none = fallbacks.stopConnectService]() -> QCoro::Task<> {
        return link ? link->_stopConnectService() : none();
    };
    _hooks.startConnectService = [link] {
        if (link) link->_startConnectService();
    };
    _hooks.initAndConnect = [link] {
        if (link) detach(link->initAndConnect(), QStringLiteral("HomeController initAndConnect"));
    };
    _hooks.reload = [link] {
        if (link) link->reload();
    };
    _hooks.closeTransferController = [link] {
        if (link) link->closeTransferController();
    };
    _hooks.connectionChanged = [link](bool connected) {
        if (link) link->onConnectionChanged(connected ? ADConnectionState::connected : ADConnectionState::notConnected);
    };
    _hooks.reconnect = [link] {
        if (link) detach(link->reconnect(), QStringLiteral("HomeController reconnect"));
    };
}

QCoro::Task<> HomePageController::jumpToTransferGatePageFromBackup(std::shared_ptr<AndroidTransferController> controller) {
    if (_phoneLink) {
        co_await _phoneLink->jumpToTransferGatePageFromBackup(std::move(controller));
    }
}

HomePageController::~HomePageController() {
    AppPages::homePageGlobalKey().detach(currentPage());
}

HomePageController *HomePageController::ofHomePageKey() {
    QObject *element = AppPages::homePageGlobalKey().currentElement();
    return element ? qobject_cast<HomePageController *>(element->property("controller").value<QObject *>()) : nullptr;
}

QObject *HomePageController::currentPage() const {
    return _page.data();
}

// --- state ---------------------------------------------------------------------

void HomePageController::setPageIndex(int page) {
    if (_pageController) {
        _pageController->jumpToPage(page);
    }
    if (_pageIndex != page) {
        _pageIndex = page;
        emit pageIndexChanged();
    }
}

void HomePageController::setTabIndex(int tab) {
    if (_tabIndex != tab) {
        _tabIndex = tab;
        emit tabIndexChanged();
    }
}

void HomePageController::setDownloadPageIndex(int index) {
    if (_downloadPageIndex != index) {
        _downloadPageIndex = index;
        emit downloadPageIndexChanged();
    }
}

void HomePageController::setHistoryShown(bool shown) {
    if (_historyShown != shown) {
        _historyShown = shown;
        emit historyShownChanged();
    }
}

void HomePageController::setShowGate(bool shown) {
    if (_showGate != shown) {
        _showGate = shown;
        emit showGateChanged();
    }
}

void HomePageController::setConnected(bool connected) {
    if (_connected != connected) {
        _connected = connected;
        emit linkChanged();
    }
}

void HomePageController::setDisconnected(bool disconnected) {
    if (_disconnected != disconnected) {
        _disconnected = disconnected;
        emit linkChanged();
    }
}

void HomePageController::setPeerName(const QString &name) {
    if (_peerName != name) {
        _peerName = name;
        emit linkChanged();
    }
}

void HomePageController::setBackupWifiUri(const QString &uri) {
    if (_backupWifiUri != uri) {
        _backupWifiUri = uri;
        emit linkChanged();
    }
}

void HomePageController::setUpdateKeepAlive(bool keepAlive) {
    if (_updateKeepAlive != keepAlive) {
        _updateKeepAlive = keepAlive;
        emit updateKeepAliveChanged();
    }
}

void HomePageController::update(const QStringList &ids) {
    const QStringList &which = ids.isEmpty() ? groupIds : ids;
    if (which.contains(QStringLiteral("qrcodeId"))) {
        rebuildQrcodePage();
    }
    for (const QString &id : which) {
        _groups.insert(id, _groups.value(id).toInt() + 1);
    }
    emit groupsChanged();
}

void HomePageController::rebuildQrcodePage() {
    QPointer<HomePageController> self(this);
    QrcodePageState::Actions actions;
    actions.reload = [self] {
        if (self) self->reload();
    };
    actions.notInstalled = [self] {
        if (self) self->popAppQRCode();
    };
    actions.history = [self] {
        if (self) self->onQRCodePageTapHistory();
    };
    // The page that is shown may still be reading the old state while it
    // is taken down: the old state goes from the event loop.
    QrcodePageState *old = _qrcodePage.release();
    _qrcodePage = std::make_unique<QrcodePageState>(_wifiUri, _noNetwork, _ipMode, _ssid, std::move(actions));
    emit qrcodeStateChanged();
    if (old) {
        old->deleteLater();
    }
}

void HomePageController::statistic(HomeStatistic which, const QString &path) {
    _hooks.statistic(which, path);
}

// --- lifecycle ---------------------------------------------------------------------

void HomePageController::onInit() {
    _pageController = std::make_unique<PageViewController>(0);
    emit pageControllerChanged();
    Shell::setMinTrackSize(kMinWidth, kMinHeight);
    _hooks.checkUpgradeExe();
}

void HomePageController::onReady() {
    if (_ready) {
        return;
    }
    _ready = true;
    _hooks.initAndConnect();
    registerHostCallbacks();
    statistic(HomeStatistic::homePageIn);
    jumpToQrcodePage();
}

void HomePageController::onClose() {
    if (_pageController) {
        _pageController.reset();
        emit pageControllerChanged();
    }
    _hooks.closeTransferController();
    detach(_hooks.stopConnectService(), QStringLiteral("HomePageController stop the connection service"));
    statistic(HomeStatistic::homePageOut);
}

void HomePageController::attachPage(QObject *page) {
    _page = page;
    AppPages::homePageGlobalKey().attach(page, RootNavigator::of(page));
    auto *item = qobject_cast<QQuickItem *>(page);
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window || _window) {
        return;
    }
    _window = window;
    // After the first frame. The signal may come from the render thread.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(window, &QQuickWindow::frameSwapped, this, [this, once] {
        disconnect(*once);
        onReady();
    }, Qt::QueuedConnection);
}

void HomePageController::detachPage(QObject *page) {
    AppPages::homePageGlobalKey().detach(page);
}

void HomePageController::registerHostCallbacks() {
    QPointer<HomePageController> self(this);
    Shell::registerCallback(QStringLiteral("Settings.onSave"), [self](QCborArray arguments) -> QCoro::Task<QCborValue> {
        if (self) {
            co_await self->refreshAfterSave(std::move(arguments));
        }
        co_return QCborValue(nullptr);
    });
    Shell::registerCallback(QStringLiteral("Setting.statistics"), [self](QCborArray arguments) -> QCoro::Task<QCborValue> {
        if (self) {
            self->settingStatics(arguments);
        }
        co_return QCborValue(nullptr);
    });
    Shell::registerCallback(QStringLiteral("Update.execute"), [self](QCborArray) -> QCoro::Task<QCborValue> {
        if (self) {
            self->executeInstall();
        }
        co_return QCborValue(nullptr);
    });
}

// --- alerts ---------------------------------------------------------------------------

void HomePageController::popContext() {
    if (RootNavigator *navigator = AppPages::homePageGlobalKey().navigator()) {
        navigator->pop();
    }
}

void HomePageController::showLeaveAlert(const QString &message, const QString &stay, std::function<void()> onLeave) {
    RootNavigator *navigator = AppPages::homePageGlobalKey().navigator();
    if (!navigator) {
        return; // no home page to show it on
    }
    QPointer<HomePageController> self(this);
    auto alert = std::make_unique<SwitchTabAlert>(message, stay, std::move(onLeave), [self] {
        if (self) self->popContext();
    });
    navigator->push(std::make_unique<PcShowDialog>(std::move(alert), SwitchTabAlert::view));
}

void HomePageController::showBackupNowAlert(std::function<void()> onLeave) {
    showLeaveAlert(backupAlertMessage, backupAlertStay, std::move(onLeave));
}

void HomePageController::showTransferringNowAlert(std::function<void()> onLeave) {
    showLeaveAlert(transferAlertMessage, transferAlertStay, std::move(onLeave));
}

// --- tabs ------------------------------------------------------------------------------

QCoro::Task<> HomePageController::onTransferEvent() {
    if (_tabIndex == transferTab) {
        co_return;
    }
    if (_pageIndex == backupPage) {
        if (BackupViewControl::shared().connected()) {
            QPointer<HomePageController> self(this);
            showBackupNowAlert([self] {
                if (!self) return;
                self->popContext();
                detach(self->leaveBackupForTransfer(), QStringLiteral("HomePageController leave the backup page"));
            });
            co_return;
        }
        co_await leaveBackupForTransfer();
        co_return;
    }
    realTransferEvent();
}

QCoro::Task<> HomePageController::leaveBackupForTransfer() {
    QPointer<HomePageController> self(this);
    co_await _hooks.stopConnectService();
    if (!self) {
        co_return;
    }
    _hooks.startConnectService();
    realTransferEvent();
}

void HomePageController::realTransferEvent() {
    statistic(HomeStatistic::historyPageOut);
    statistic(HomeStatistic::homeClickTransfer);
    setTabIndex(transferTab);
    update({QStringLiteral("leftBarId")});
    if (_connected || _disconnected) {
        setShowGate(true);
        jumpToTransferGatePage();
        statistic(HomeStatistic::transferPageIn);
    } else if (_historyShown) {
        setShowGate(false);
        jumpToHistoryPage();
        statistic(HomeStatistic::historyPageIn);
    } else {
        setShowGate(false);
        jumpToQrcodePage();
        statistic(HomeStatistic::qrcodePageIn);
    }
}

QCoro::Task<> HomePageController::showBackupPageEvent() {
    event(QStringLiteral("VE_Click"), nlohmann::ordered_json{{"pve_cur", kBackupClick.toStdString()}});
    if (_backupWifiUri.isEmpty() || _tabIndex == backupTab) {
        co_return;
    }
    if (_connected) {
        QPointer<HomePageController> self(this);
        showTransferringNowAlert([self] {
            if (!self) return;
            self->popContext();
            detach(self->realBackupEvent(), QStringLiteral("HomePageController show the backup page"));
        });
        co_return;
    }
    co_await realBackupEvent();
}

QCoro::Task<> HomePageController::realBackupEvent() {
    setTabIndex(backupTab);
    update({QStringLiteral("leftBarId")});
    setShowGate(false);
    co_await jumpToBackupPage();
}

void HomePageController::showDownloadFileHomePageEvent() {
    if (_tabIndex == downloaderTab) {
        return;
    }
    setTabIndex(downloaderTab);
    update({QStringLiteral("leftBarId")});
    setShowGate(false);
    switch (_downloadPageIndex) {
    case 0:
        jumpToDownloadHomePage();
        break;
    case 1:
        jumpToDownloadPage(false);
        break;
    case 2:
        jumpToDownloadPage(true);
        break;
    default:
        break;
    }
}

void HomePageController::switchDownloadPage(bool completePage) {
    if (_pageIndex == backupPage && BackupViewControl::shared().connected()) {
        QPointer<HomePageController> self(this);
        showBackupNowAlert([self, completePage] {
            if (!self) return;
            self->popContext();
            self->realDownloadEvent(completePage);
        });
        return;
    }
    realDownloadEvent(completePage);
}

void HomePageController::realDownloadEvent(bool completePage) {
    if (_pageIndex == downloadListPage) {
        setShowGate(false);
        jumpToDownloadHomePage();
    } else if (_pageIndex == downloadHomePage) {
        setShowGate(false);
        jumpToDownloadPage(completePage);
    }
    update();
}

void HomePageController::onQRCodePageTapHistory() {
    statistic(HomeStatistic::qrcodePageOut);
    statistic(HomeStatistic::historyPageIn);
    statistic(HomeStatistic::homeClickHistory);
    jumpToHistoryPage();
}

void HomePageController::onHistoryTapBack() {
    jumpToQrcodePage();
}

void HomePageController::reload() {
    _hooks.reload();
}

void HomePageController::popAppQRCode() {
    DownloadCodeWidget::showDialog(AppPages::homePageGlobalKey().navigator());
}

void HomePageController::popDownloadEvent(QObject *context) {
    statistic(HomeStatistic::homeClickDownload);
    DownloadCodeWidget::showDialog(RootNavigator::of(context));
}

void HomePageController::tapSetting() {
    statistic(HomeStatistic::homeClickSetting);
    PcOperation::settingButtonTapped();
}

void HomePageController::transferTabTapped() {
    detach(onTransferEvent(), QStringLiteral("HomePageController onTransferEvent"));
}

void HomePageController::downloaderTabTapped() {
    showDownloadFileHomePageEvent();
}

void HomePageController::backupTabTapped() {
    detach(showBackupPageEvent(), QStringLiteral("HomePageController showBackupPageEvent"));
}

// --- jumps -------------------------------------------------------------------------------

void HomePageController::jumpToBlankPage() {
    setPageIndex(blankPage);
}

void HomePageController::jumpToQrcodePage() {
    setHistoryShown(false);
    setPageIndex(qrcodePage);
}

void HomePageController::jumpToTransferGatePage() {
    setPageIndex(transferPage);
}

void HomePageController::jumpToHistoryPage() {
    setHistoryShown(true);
    setPageIndex(historyPage);
}

void HomePageController::jumpToDownloadHomePage() {
    setPageIndex(downloadHomePage);
    setDownloadPageIndex(0);
}

void HomePageController::jumpToDownloadPage(bool completePage) {
    setDownloadPageIndex(completePage ? 2 : 1);
    _hooks.setDownloadCompletePage(completePage);
    setPageIndex(downloadListPage);
}

QCoro::Task<> HomePageController::jumpToBackupPage() {
    QPointer<HomePageController> self(this);
    co_await _hooks.stopConnectService();
    if (self) {
        setPageIndex(backupPage);
    }
}

// --- relayed callbacks ---------------------------------------------------------------------

QCoro::Task<> HomePageController::refreshAfterSave(QCborArray) {
    const std::function<void(QString)> setFileFolder = co_await _hooks.documentFactoryFileFolder();
    if (!setFileFolder) {
        co_return;
    }
    const QString folder = co_await WindowsUserDirectory::file();
    setFileFolder(folder);
}

void HomePageController::settingStatics(const QCborArray &arguments) {
    const QCborValue kind = arguments.at(0);
    if (!kind.isInteger()) {
        return;
    }
    switch (kind.toInteger()) {
    case 0:
        statistic(HomeStatistic::settingClick, arguments.at(1).toString());
        break;
    case 1:
        statistic(HomeStatistic::settingPageIn);
        break;
    case 2:
        statistic(HomeStatistic::settingPageOut);
        break;
    default:
        break;
    }
}

void HomePageController::executeInstall() {
    _hooks.executeInstall();
}

// --- agent ---------------------------------------------------------------------------------

double HomePageController::windowWidth() {
    return Shell::windowSize().width() - kLeftBarWidth;
}

void HomePageController::event(const QString &name, const nlohmann::ordered_json &parameters) {
    _hooks.event(name, parameters);
}

void HomePageController::onConnectionChanged(ADConnectionState state) {
    _hooks.connectionChanged(state == ADConnectionState::connected);
}

void HomePageController::reconnect() {
    _hooks.reconnect();
}

QCoro::Task<> HomePageController::openFile(QString path) {
    const FileService files = _fileService; // the controller may go while this waits
    bool exists = false;
    try {
        exists = co_await StringPathExtension::isExistContent(path);
    } catch (const std::exception &) {
        exists = false; // a path that cannot be looked at is as good as missing
    }
    if (!exists) {
        showToast(fileMissingToast);
        co_return;
    }
    co_await files.openFile(path);
}

QCoro::Task<> HomePageController::openDir(QString path) {
    const FileService files = _fileService; // the controller may go while this waits
    bool folder = false;
    bool file = false;
    try {
        folder = co_await StringPathExtension::isDirectory(path);
        file = !folder && co_await StringPathExtension::isFile(path);
    } catch (const std::exception &) {
        co_return;
    }
    if (!folder && !file) {
        co_return;
    }
    const bool opened = folder ? co_await files.openDirectory(path) : co_await files.openDirectoryAndSelectedItem(path);
    if (!opened) {
        showToast(folderMissingToast);
    }
}

QCoro::Task<QStringList> HomePageController::selectFiles(std::optional<QString> folder) {
    return _fileService.selectFiles(std::move(folder));
}

QCoro::Task<QString> HomePageController::getBorviId() {
    return Application::borviId();
}
