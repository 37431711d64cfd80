// Settings fixed at installation, in "install.json" in the data folder. The
// installer (on this platform the development host, at its first start)
// writes the file readable only by the user; the application only reads it.
//
//   { "hotspot_passphrase": "<8 decimal digits>" }
//
// The pass phrase is a secret: it is never written to the console.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class InstallSettings {
public:
    static const QString fileName;     // "install.json"
    static const QString passphraseKey; // "hotspot_passphrase"

    /// The hotspot pass phrase of this installation: exactly 8 decimal
    /// digits. A missing data folder, a missing or malformed file, or a value
    /// of another shape gives the empty text and a console line that does
    /// not show the value. Never fails.
    static QCoro::Task<QString> hotspotPassphrase();

    /// The check on a file's content (exposed for the installer's own use).
    /// Empty text, with the reason, when it holds no usable pass phrase.
    static QString passphraseFrom(const QByteArray &content, QString *reason = nullptr);
};
