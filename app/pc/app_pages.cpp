#include "app/pc/app_pages.h"

#include "app/pc/alert/clear_controller.h"
#include "app/pc/alert/pc_show_dialog.h"
#include "app/pc/home/home_page_controller.h"
<<<<<<< HEAD
#include "app/pc/update/update_controller.h"
=======
#include "app/pc/settings/settings_controller.h"
>>>>>>> wt-settings

namespace {

// Until its screen exists the settings route shows a placeholder with its title.
AppRoute placeholder(const QString &name, const QString &title) {
    AppRoute route;
    route.name = name;
    route.page = QUrl(QStringLiteral("qrc:/app/pc/PagePlaceholder.qml"));
    route.properties.insert(QStringLiteral("title"), title);
    return route;
}

AppRoute home() {
    AppRoute route;
    route.name = QStringLiteral("/");
    route.page = QUrl(QStringLiteral("qrc:/app/pc/home/HomePage.qml"));
    route.binding = [] { return std::make_unique<HomePageController>(); };
    return route;
}

<<<<<<< HEAD
AppRoute updateWindow() {
    AppRoute route;
    route.name = QStringLiteral("/update");
    route.page = QUrl(QStringLiteral("qrc:/app/pc/update/UpdatePage.qml"));
    route.binding = [] { return std::make_unique<UpdateController>(); };
=======
AppRoute settings() {
    AppRoute route;
    route.name = QStringLiteral("/settings");
    route.page = QUrl(QStringLiteral("qrc:/app/pc/settings/SettingsPage.qml"));
    route.binding = [] { return std::make_unique<SettingsController>(); };
>>>>>>> wt-settings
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
<<<<<<< HEAD
        placeholder(QStringLiteral("/settings"), QStringLiteral("Setting")),
        updateWindow(),
=======
        settings(),
        placeholder(QStringLiteral("/update"), QStringLiteral("Update")),
>>>>>>> wt-settings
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
