// The settings an installation is given once: at its first start the host
// writes "install.json" into the application's data folder with a fresh
// hotspot pass phrase of 8 decimal digits from a secure random source,
// readable only by the user. An existing file is left as it is. The pass
// phrase is never printed.
#pragma once

#include <QString>

namespace installation_settings {

/// The application's data folder below the local application data folder.
QString dataFolder(const QString &localAppData);

/// 8 decimal digits, each uniformly drawn from OpenSSL's random source.
QString freshPassphrase();

/// Writes the file unless it exists; false when it had to be written and
/// could not be.
bool ensure(const QString &localAppData);

} // namespace installation_settings
