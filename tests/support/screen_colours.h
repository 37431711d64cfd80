// Reading colours off a drawn window: the relative luminance and contrast
// ratio of two colours (as the accessibility guidelines define them), the
// dominant colour of a region, and a guard that makes the application's
// palette a dark one for as long as it lives (a window made meanwhile takes
// the dark theme, as on a desktop set to dark).
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace test {

inline double relativeLuminance(QColor colour) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

/// From 1 (the same) to 21 (black on white).
inline double contrastRatio(QColor a, QColor b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The most frequent colour of the region (the ground under text or icons).
inline QColor dominantColour(const QImage &picture, QRect region) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    region = region.intersected(img.rect());
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = img.pixel(x, y);
            const int n = ++counts[pixel];
            if (n > bestCount) {
                bestCount = n;
                best = pixel;
            }
        }
    }
    return QColor::fromRgb(best);
}

/// The strongest contrast any pixel of the region has against `ground`
/// (how well the marks drawn there stand out).
inline double strongestContrast(const QImage &picture, QRect region, QColor ground) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    region = region.intersected(img.rect());
    double best = 1;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            best = std::max(best, contrastRatio(QColor::fromRgb(img.pixel(x, y)), ground));
        }
    }
    return best;
}

/// The palette of a desktop set to dark: what `ScreenTheme` reads.
inline QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Mid, QColor(0x5c, 0x60, 0x68));
    dark.setColor(QPalette::Dark, QColor(0x7a, 0x7f, 0x88));
    return dark;
}

/// Makes the application's palette dark (or leaves it as it is) while it
/// lives, then puts the one before back.
class ForcedPalette {
public:
    explicit ForcedPalette(bool dark) : _before(QGuiApplication::palette()), _forced(dark) {
        if (_forced) {
            QGuiApplication::setPalette(darkPalette());
        }
    }
    ~ForcedPalette() {
        if (_forced) {
            QGuiApplication::setPalette(_before);
        }
    }
    ForcedPalette(const ForcedPalette &) = delete;
    ForcedPalette &operator=(const ForcedPalette &) = delete;

private:
    QPalette _before;
    bool _forced;
};

} // namespace test
