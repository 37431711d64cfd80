// The window a runner shows, as "createWindow" asked for it (the main
// window has its own). The host process hands it to the runner as JSON.
#pragma once

#include <QByteArray>
#include <QString>

/// The window that "createWindow" asked for (the main window has its own).
struct WindowFacts {
    QString name = QStringLiteral("main");
    QString title = QStringLiteral("Pellandor");
    int width = 1000;
    int height = 660;
    bool topMost = false;

    /// From the JSON the host process hands a runner; defaults for what is
    /// missing or malformed.
    static WindowFacts fromJson(const QByteArray &json);
    QByteArray toJson() const;
};
