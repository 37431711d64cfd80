// The type of a downloadable file ("image", "video", ...): a wire text kept
// exactly as it was given, compared like every Enumerated value.
#pragma once

#include "app/base/enumerated.h"

class DownloadFileType : public Enumerated {
public:
    explicit DownloadFileType(QString value) : Enumerated(std::move(value)) {}

    /// The type of a video file.
    static const DownloadFileType video;
};

inline const DownloadFileType DownloadFileType::video{QStringLiteral("video")};
