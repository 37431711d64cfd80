// The route table of the interface. Every window instance reads it once at
// start-up; its route option picks the page.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

struct AppRoute {
    QString name;           // "/", "/settings", "/update", "/clear"
    QUrl page;              // the page's view
    QVariantMap properties; // set on the page when it is made
    /// Makes the page's controller when the route opens (none for a page
    /// without one); it is disposed of when the route goes away.
    std::function<std::unique_ptr<QObject>()> binding;
};

class GlobalKey;

class AppPages {
public:
    /// The key of the main window's home page, made once. Dialogs of the
    /// main window are shown on the navigator of the element it identifies,
    /// and not shown while it identifies none.
    static GlobalKey &homePageGlobalKey();

    /// The four routes, in this order: "/" HomePage with its
    /// HomePageController, "/settings" SettingsPage with its
    /// SettingsController, "/update" UpdatePage with its UpdateController,
    /// "/clear" ClearPage with its ClearController.
    static const QList<AppRoute> &pages();
    /// The route of that exact name, or nullptr.
    static const AppRoute *find(const QString &name);
};
