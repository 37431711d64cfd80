#include "app/pc/home/home_page_hooks.h"

#include "app/transfer/api/document_factory.h"

HomePageHooks &HomePageHooks::defaults() {
    static HomePageHooks hooks;
    return hooks;
}

HomePageHooks HomePageHooks::withFallbacks(HomePageHooks h) {
    if (!h.event) h.event = [](const QString &, const nlohmann::ordered_json &) {};
    if (!h.statistic) h.statistic = [](HomeStatistic, const QString &) {};
    if (!h.stopConnectService) h.stopConnectService = []() -> QCoro::Task<> { co_return; };
    if (!h.startConnectService) h.startConnectService = [] {};
    if (!h.initAndConnect) h.initAndConnect = [] {};
    if (!h.reload) h.reload = [] {};
    if (!h.closeTransferController) h.closeTransferController = [] {};
    if (!h.connectionChanged) h.connectionChanged = [](bool) {};
    if (!h.reconnect) h.reconnect = [] {};
    if (!h.documentFactoryFileFolder) {
        h.documentFactoryFileFolder = []() -> QCoro::Task<std::function<void(QString)>> { co_return {}; };
    }
    if (!h.documentFactory) {
        h.documentFactory = []() -> QCoro::Task<std::shared_ptr<DocumentFactory>> {
            std::shared_ptr<DocumentFactory> none;
            co_return none;
        };
    }
    if (!h.setDownloadCompletePage) h.setDownloadCompletePage = [](bool) {};
    if (!h.checkUpgradeExe) h.checkUpgradeExe = [] {};
    if (!h.executeInstall) h.executeInstall = [] {};
    return h;
}
