// The names of the channels between the application and its host.
#pragma once

#include <QString>

namespace host_channels {
inline const QString kShell = QStringLiteral("com.pellandor.platform.windows.shell");
inline const QString kFileSystem = QStringLiteral("com.pellandor.velloq.plugin.FileSystem.method");
/// The host's calls about files dragged onto the window: "entered" [],
/// "exited" [], "dropped" [[file URL, ...]].
inline const QString kDrop = QStringLiteral("com.pellandor.platform.windows.drop");
} // namespace host_channels
