#include "app/download_database/model/download_file_source.h"

#include <array>

namespace DownloadFileSourceExtension {

namespace {
constexpr std::array all{DownloadFileSource::instagram, DownloadFileSource::facebook, DownloadFileSource::youtube,
                         DownloadFileSource::other};
}

QString stringValue(DownloadFileSource source) {
    switch (source) {
    case DownloadFileSource::instagram:
        return QStringLiteral("instagram");
    case DownloadFileSource::facebook:
        return QStringLiteral("facebook");
    case DownloadFileSource::youtube:
        return QStringLiteral("youtube");
    case DownloadFileSource::other:
        break;
    }
    return QStringLiteral("other");
}

std::optional<DownloadFileSource> parse(const std::optional<QString> &text) {
    if (!text) {
        return std::nullopt;
    }
    for (DownloadFileSource source : all) {
        if (stringValue(source) == *text) {
            return source;
        }
    }
    return std::nullopt;
}

QString toString(DownloadFileSource source) {
    return QStringLiteral("DownloadFileSource.") + stringValue(source);
}

} // namespace DownloadFileSourceExtension
