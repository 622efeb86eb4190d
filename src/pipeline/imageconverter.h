#pragma once

#include "platform/async/task.h"

#include <QString>

namespace lv {

// Re-encodes a HEIC or HEIF photo as a JPEG.
class ImageConverter {
public:
    virtual ~ImageConverter() = default;

    // `destination` must not exist; after a failure it may be missing or partial.
    virtual Task<void> convertHEIC(QString source, QString destination, double quality) = 0;
};

} // namespace lv
