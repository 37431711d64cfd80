// The type of a downloadable file ("video", "photo", ...): a wire text kept
// exactly as it was given, compared like every Enumerated value.
#pragma once

#include "app/base/enumerated.h"

class DownloadFileType : public Enumerated {
public:
    explicit DownloadFileType(QString value) : Enumerated(std::move(value)) {}
};
