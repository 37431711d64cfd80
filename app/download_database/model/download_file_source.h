// Where a downloaded post came from, stored as its wire string (the name).
#pragma once

#include <QString>

#include <optional>

enum class DownloadFileSource { instagram, facebook, youtube, other };

namespace DownloadFileSourceExtension {

/// "instagram", "facebook", "youtube", and "other" for anything else.
QString stringValue(DownloadFileSource source);

/// The value whose wire string equals the text exactly, else none.
std::optional<DownloadFileSource> parse(const std::optional<QString> &text);

/// The text for logs: "DownloadFileSource." followed by the name.
QString toString(DownloadFileSource source);

} // namespace DownloadFileSourceExtension
