// Shared pieces of the pairing screens' tests: the pairing values (a made-up
// hotspot, its passphrase and payloads), reading QR codes back from pictures
// with zxing, and a console capture that still shows what it collects.
#pragma once

#include "app/pc/pc_utility.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8 1
#endif
#include <ZXing/ReadBarcode.h>

namespace pairing {

inline const QString hotspotName = QStringLiteral("Pellandor-7F3A");
inline const QString passphrase = QStringLiteral("73920418");
inline const QString wifiName = QStringLiteral("HomeNet 5G");
inline const QString address = QStringLiteral("192.168.1.23");

inline QString hotspotPayload() {
    return PcUtility::wifiUri(hotspotName, passphrase);
}
inline QString ipPayload(const QString &network = wifiName) {
    return PcUtility::wifiUriInIpMode(network, address);
}

/// Every form in which the secret could leak: the passphrase, its Base64,
/// the Base64 as the payload carries it, the payload.
inline QStringList secrets() {
    const QString base64 = QString::fromLatin1(passphrase.toUtf8().toBase64());
    return {passphrase, base64, PcUtility::formEncode(base64), hotspotPayload()};
}

/// The text of the one QR code found in the picture, if any.
inline std::optional<QString> decode(const QImage &picture) {
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) {
        return std::nullopt;
    }
    return QString::fromStdString(result.text());
}

/// Collects the console's lines while it lives and still prints them.
class ConsoleTap {
public:
    ConsoleTap() {
        s_self = this;
        _previous = qInstallMessageHandler(&ConsoleTap::handle);
    }
    ~ConsoleTap() {
        qInstallMessageHandler(_previous);
        s_self = nullptr;
    }
    QString all() const { return _lines.join(QLatin1Char('\n')); }
    /// The secrets that appeared (none, as it should be).
    QStringList leaked() const {
        QStringList found;
        const QString text = all();
        for (const QString &secret : secrets()) {
            if (text.contains(secret)) found.append(QStringLiteral("a secret of %1 characters").arg(secret.size()));
        }
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!s_self) return;
        s_self->_lines.append(message);
        if (s_self->_previous) s_self->_previous(type, context, message);
    }
    static inline ConsoleTap *s_self = nullptr;
    QStringList _lines;
    QtMessageHandler _previous = nullptr;
};

} // namespace pairing
