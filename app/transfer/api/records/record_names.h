// Small naming rules shared by the record kinds.
#pragma once

#include "app/base/media_type.h"

#include <QDateTime>
#include <QString>

namespace RecordNames {

/// The fixed address every announcement carries under "url"; nothing reads it.
extern const QString placeholderUrl;

/// The last component of a path (after the last "\" or "/").
QString baseName(const QString &path);
/// The extension of the last component without its dot ("" when none).
QString extensionWithoutDot(const QString &path);
/// The part after the last "_"; the whole text when it has none.
QString afterLastUnderscore(const QString &text);
/// True when the last component of the name has an extension.
bool hasExtension(const QString &name);
/// name, or name + "." + rawExt when the name has no extension and rawExt is set.
QString fullName(const QString &name, const QString &rawExt);

/// "pellandor://<type>@<host>/<metadataid>?s=<length>&t=<ms of modified>",
/// written by the URI rules (percent-encoding outside each part's set, the
/// host in lower case, a slash before a path that has none).
QString identifier(MediaType type, const QString &host, const QString &metadataid, qint64 length,
                   const QDateTime &modified);

} // namespace RecordNames
