// Hit-test areas of the frameless windows: the host answers the window
// system for points inside them (buttons are the client's, the bar drags).
#pragma once

#include <QCborMap>
#include <QString>

/// The window system's hit-test answers, in this order (the host reads an
/// area's "code" as the position here, which is also the Windows value).
enum class PlatformWindowsHitTestCode {
    HTNOWHERE = 0,
    HTCLIENT = 1,  // the application handles the point itself
    HTCAPTION = 2, // the point drags the window
};

/// "PlatformWindowsHitTestCode." followed by the value's name.
QString toString(PlatformWindowsHitTestCode code);

struct PlatformWindowsHitTestItem {
    QString type = QStringLiteral("size");
    PlatformWindowsHitTestCode code = PlatformWindowsHitTestCode::HTCLIENT;
    double x = 0; // negative: measured back from the right edge
    double y = 0;
    double width = 0; // 65536 reaches the right edge
    double height = 0;

    /// An area of a title bar: from the window's top, the bar's height.
    static PlatformWindowsHitTestItem inBar(PlatformWindowsHitTestCode code, double x, double width, double height) {
        PlatformWindowsHitTestItem item;
        item.code = code;
        item.x = x;
        item.width = width;
        item.height = height;
        return item;
    }

    /// {"type", "code", "x", "y", "width", "height"} in this order; the code
    /// as an integer, the four numbers as floating-point values.
    QCborMap asMap() const;
};
