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

class AppPages {
public:
    /// The four routes, in this order: "/" home, "/settings", "/update",
    /// "/clear".
    static const QList<AppRoute> &pages();
    /// The route of that exact name, or nullptr.
    static const AppRoute *find(const QString &name);
};
