// The colours of the screens. The platform gives Qt 6.4 no colour-scheme
// call; the one hint it does give is its palette, so the dark colours are
// used when the platform's window colour is dark, the light ones otherwise
// (offscreen and on a platform without a theme: light). Every view reads
// the colours from the engine's context property "screenTheme"; a picture
// with a dark variant is shown as `picture(url)` ("<name>_dark.<ext>" beside
// "<name>.<ext>" while dark).
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QUrl>

class ScreenTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor bar READ bar CONSTANT)
    Q_PROPERTY(QColor sideBar READ sideBar CONSTANT)
    Q_PROPERTY(QColor line READ line CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentText READ accentText CONSTANT)
    Q_PROPERTY(QColor emphasis READ emphasis CONSTANT)
    Q_PROPERTY(QColor selected READ selected CONSTANT)
    Q_PROPERTY(QColor dialog READ dialog CONSTANT)
public:
    /// The theme the platform's palette hints at.
    static bool platformPrefersDark(const QPalette &palette);

    explicit ScreenTheme(bool dark, QObject *parent = nullptr) : QObject(parent), _dark(dark) {}

    bool dark() const { return _dark; }
    QColor background() const { return _dark ? QColor(0x1e, 0x20, 0x24) : QColor(0xff, 0xff, 0xff); }
    QColor bar() const { return _dark ? QColor(0x26, 0x29, 0x2e) : QColor(0xff, 0xff, 0xff); }
    QColor sideBar() const { return _dark ? QColor(0x2b, 0x2e, 0x34) : QColor(0xf4, 0xf6, 0xfa); }
    QColor line() const { return _dark ? QColor(0x3a, 0x3e, 0x45) : QColor(0xe4, 0xe7, 0xec); }
    QColor text() const { return _dark ? QColor(0xec, 0xee, 0xf1) : QColor(0x1f, 0x23, 0x29); }
    QColor secondaryText() const { return _dark ? QColor(0xa4, 0xaa, 0xb3) : QColor(0x6b, 0x72, 0x80); }
    QColor accent() const { return QColor(0x2f, 0x7b, 0xf6); }
    QColor accentText() const { return QColor(0xff, 0xff, 0xff); }
    /// The accent as the colour of text and marks on the page and bars:
    /// lighter on dark, where the accent itself reads poorly.
    QColor emphasis() const { return _dark ? QColor(0x7c, 0xb0, 0xff) : accent(); }
    QColor selected() const { return _dark ? QColor(0x33, 0x3f, 0x55) : QColor(0xe3, 0xed, 0xfe); }
    QColor dialog() const { return _dark ? QColor(0x2b, 0x2e, 0x34) : QColor(0xff, 0xff, 0xff); }

    /// The picture to show for `url`: its dark variant while dark.
    Q_INVOKABLE QUrl picture(const QUrl &url) const;

private:
    bool _dark;
};
