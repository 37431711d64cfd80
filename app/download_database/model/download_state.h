// The state of one download, stored as its wire string (the value's name).
#pragma once

#include <QString>

#include <optional>

enum class DownloadState {
    prepare,
    downloading,
    finished,
    failed,
    /// Wire string "delete" (a C++ keyword, so the value is named deleted).
    deleted,
    pause,
};

namespace DownloadStateExtension {

/// The wire string; "prepare" for anything that is not one of the six values.
QString stringValue(DownloadState state);

/// The value whose wire string equals the text exactly; none for any other
/// text and for no text (a NULL or non-text column).
std::optional<DownloadState> parse(const std::optional<QString> &text);

} // namespace DownloadStateExtension
