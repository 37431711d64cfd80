#include "app/pc/app_pages.h"

namespace {

// Until the screens exist each route shows a placeholder with its title.
AppRoute placeholder(const QString &name, const QString &title) {
    AppRoute route;
    route.name = name;
    route.page = QUrl(QStringLiteral("qrc:/app/pc/PagePlaceholder.qml"));
    route.properties.insert(QStringLiteral("title"), title);
    return route;
}

} // namespace

const QList<AppRoute> &AppPages::pages() {
    static const QList<AppRoute> routes{
        placeholder(QStringLiteral("/"), QStringLiteral("Pellandor")),
        placeholder(QStringLiteral("/settings"), QStringLiteral("Setting")),
        placeholder(QStringLiteral("/update"), QStringLiteral("Update")),
        placeholder(QStringLiteral("/clear"), QStringLiteral("Clear")),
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
