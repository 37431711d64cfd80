#include "app/utility/analytics/statistics.h"

#include "app/analytics/src/analytics.h"

#include <QDateTime>

namespace {

void click(const QString &path) {
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    params["pve_cur"] = path.toStdString();
    Analytics::event(QStringLiteral("VE_Click"), params);
}

} // namespace

void Statistics::homePageIn() { Analytics::pageIn(QStringLiteral("home")); }
void Statistics::homePageOut() { Analytics::pageOut(QStringLiteral("home")); }
void Statistics::qrcodePageIn() { Analytics::pageIn(QStringLiteral("qrcode")); }
void Statistics::qrcodePageOut() { Analytics::pageOut(QStringLiteral("qrcode")); }
void Statistics::transferPageIn() { Analytics::pageIn(QStringLiteral("transfer")); }
void Statistics::transferPageOut() { Analytics::pageOut(QStringLiteral("transfer")); }
void Statistics::historyPageIn() { Analytics::pageIn(QStringLiteral("history")); }
void Statistics::historyPageOut() { Analytics::pageOut(QStringLiteral("history")); }
void Statistics::settingPageIn() { Analytics::pageIn(QStringLiteral("setting")); }
void Statistics::settingPageOut() { Analytics::pageOut(QStringLiteral("setting")); }
void Statistics::homeClickTransfer() { click(QStringLiteral("/main/leftBar/transfer")); }
void Statistics::homeClickHistory() { click(QStringLiteral("/main/leftBar/history")); }
void Statistics::homeClickDownload() { click(QStringLiteral("/main/leftBar/download")); }
void Statistics::homeClickSetting() { click(QStringLiteral("/main/topBar/setting")); }
void Statistics::settingClick(const QString &path) { click(path); }

void Statistics::connectResultEvent(bool ok, qint64 start) {
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    params["discover_method_result"] = "qrcode";
    params["result"] = std::string("connect_hotspot_") + (ok ? "success" : "failed");
    params["connect_failed_details"] = "";
    params["connect_time"] = QDateTime::currentMSecsSinceEpoch() - start;
    params["retry_cnt"] = 0;
    Analytics::event(QStringLiteral("UF_SendScanConnect"), params);
}
