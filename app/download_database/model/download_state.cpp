#include "app/download_database/model/download_state.h"

#include <array>

namespace DownloadStateExtension {

namespace {
constexpr std::array all{DownloadState::prepare, DownloadState::downloading, DownloadState::finished,
                         DownloadState::failed,  DownloadState::deleted,     DownloadState::pause};
}

QString stringValue(DownloadState state) {
    switch (state) {
    case DownloadState::prepare:
        return QStringLiteral("prepare");
    case DownloadState::downloading:
        return QStringLiteral("downloading");
    case DownloadState::finished:
        return QStringLiteral("finished");
    case DownloadState::failed:
        return QStringLiteral("failed");
    case DownloadState::deleted:
        return QStringLiteral("delete");
    case DownloadState::pause:
        return QStringLiteral("pause");
    }
    return QStringLiteral("prepare");
}

std::optional<DownloadState> parse(const std::optional<QString> &text) {
    if (!text) {
        return std::nullopt;
    }
    for (DownloadState state : all) {
        if (stringValue(state) == *text) {
            return state;
        }
    }
    return std::nullopt;
}

} // namespace DownloadStateExtension
