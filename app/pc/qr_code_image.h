// The QR codes the screens show, drawn from their text with libqrencode and
// handed to Qt Quick by the image provider "qrcode".
//
// A pairing code carries the hotspot's passphrase, and Qt prints an image's
// address in its warnings; so a view never names the text in its address.
// The holder of a code keeps the text here under an opaque key
// ("image://qrcode/<key>") while it lives, and forgets it when it goes.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

class QQuickImageProvider;

class QrCodeImages {
public:
    /// The provider's name in image addresses.
    static const QString providerId; // "qrcode"

    /// Keeps the text under a new key; answers the image address to show it.
    static QString add(const QString &text);
    /// Forgets the text behind the address (nothing for an unknown one).
    static void remove(const QString &source);
    /// The text kept under the key, if any.
    static std::optional<QString> textOf(const QString &key);
    /// How many texts are kept (what the views hold at the moment).
    static int count();

    /// The code of the UTF-8 bytes of the text (error correction M): black
    /// modules on white, each module the largest whole number of pixels that
    /// leaves a quiet zone of at least two modules, centred in a white square
    /// of `side` pixels (larger only when the code needs more than one pixel
    /// per module). Null for an empty text or one too long for a code.
    static QImage render(const QString &text, int side);

    /// A new provider for an engine (the engine owns it).
    static QQuickImageProvider *makeProvider();
};
