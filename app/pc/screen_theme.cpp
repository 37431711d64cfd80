#include "app/pc/screen_theme.h"

bool ScreenTheme::platformPrefersDark(const QPalette &palette) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    return window.lightness() < 128 && text.lightness() > window.lightness();
}

QUrl ScreenTheme::picture(const QUrl &url) const {
    if (!_dark) {
        return url;
    }
    QString path = url.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1 || path.mid(slash + 1, dot - slash - 1).endsWith(QLatin1String("_dark"))) {
        return url;
    }
    path.insert(dot, QLatin1String("_dark"));
    QUrl dark(url);
    dark.setPath(path);
    return dark;
}
