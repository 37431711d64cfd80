// The settings an installation is given once: at its first start the host
// writes "install.json" into the application's data folder with a fresh
// hotspot pass phrase of 8 decimal digits from a secure random source,
// readable only by the user. At every later start the file is checked: a
// usable one is kept (its pass phrase is what paired phones know) and only
// its mode is put back to 0600; a file the application could not use (not
// a JSON object with an 8-digit "hotspot_passphrase", too large, not a
// regular file of this user, a symbolic link) is replaced, atomically, by a
// fresh one. The pass phrase is never printed.
#pragma once

#include <QByteArray>
#include <QString>

namespace installation_settings {

/// The application's data folder below the local application data folder.
QString dataFolder(const QString &localAppData);

/// 8 decimal digits, each uniformly drawn from OpenSSL's random source.
QString freshPassphrase();

/// Whether the content holds a pass phrase the application can use: a JSON
/// object whose "hotspot_passphrase" is a text of exactly 8 decimal digits.
bool usable(const QByteArray &content);

/// Keeps, repairs or (re)writes the file as above; false when it had to be
/// written or repaired and could not be.
bool ensure(const QString &localAppData);

} // namespace installation_settings
