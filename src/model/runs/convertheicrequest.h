#pragma once

#include "model/library/resourcedescriptor.h"

#include <QString>

namespace lv {

// What the image converter needs to write a HEIC resource as JPEG.
struct ConvertHEICRequest {
    QString assetId;
    ResourceDescriptor sourceResource;
    // The source's file name without its extension, then ".JPG".
    QString originalFilename;

    friend bool operator==(const ConvertHEICRequest&, const ConvertHEICRequest&) = default;
};

} // namespace lv
