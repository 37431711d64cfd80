// The main window's usage events: page changes, clicks and the result of a
// phone connection, each one call to Analytics.
#pragma once

#include <QString>

class Statistics {
public:
    static void homePageIn();
    static void homePageOut();
    static void qrcodePageIn();
    static void qrcodePageOut();
    static void transferPageIn();
    static void transferPageOut();
    static void historyPageIn();
    static void historyPageOut();
    static void settingPageIn();
    static void settingPageOut();
    static void homeClickTransfer();
    static void homeClickHistory();
    static void homeClickDownload();
    static void homeClickSetting();
    static void settingClick(const QString &path);
    /// "UF_SendScanConnect" with the time since `start` (epoch ms).
    static void connectResultEvent(bool ok, qint64 start);
};
