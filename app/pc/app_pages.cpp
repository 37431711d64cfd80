#include "app/pc/app_pages.h"

#include "app/pc/alert/clear_controller.h"
#include "app/pc/alert/pc_show_dialog.h"
#include "app/pc/home/home_page_controller.h"
#include "app/pc/settings/settings_controller.h"
#include "app/pc/update/update_controller.h"

namespace {

AppRoute home() {
    AppRoute route;
    route.name = QStringLiteral("/");
    route.page = QUrl(QStringLiteral("qrc:/app/pc/home/HomePage.qml"));
    route.binding = [] { return std::make_unique<HomePageController>(); };
    return route;
}

AppRoute settings() {
    AppRoute route;
    route.name = QStringLiteral("/settings");
    route.page = QUrl(QStringLiteral("qrc:/app/pc/settings/SettingsPage.qml"));
    route.binding = [] { return std::make_unique<SettingsController>(); };
    return route;
}

AppRoute updateWindow() {
    AppRoute route;
    route.name = QStringLiteral("/update");
    route.page = QUrl(QStringLiteral("qrc:/app/pc/update/UpdatePage.qml"));
    route.binding = [] { return std::make_unique<UpdateController>(); };
    return route;
}

AppRoute clear() {
    AppRoute route;
    route.name = QStringLiteral("/clear");
    route.page = QUrl(QStringLiteral("qrc:/app/pc/alert/ClearPage.qml"));
    route.binding = [] { return std::make_unique<ClearController>(); };
    return route;
}

} // namespace

GlobalKey &AppPages::homePageGlobalKey() {
    static GlobalKey key;
    return key;
}

const QList<AppRoute> &AppPages::pages() {
    static const QList<AppRoute> routes{
        home(),
        settings(),
        updateWindow(),
        clear(),
    };
    return routes;
}

const AppRoute *AppPages::find(const QString &name) {
    for (const AppRoute &route : pages()) {
        if (route.name == name) {
            return &route;
        }
    }
    return nullptr;
}
