#pragma once

#include "photolibrary/thumbnaildeliverymode.h"

#include <QSizeF>

namespace lv {

// What image(for:spec:) produces: the delivery mode and the size in pixels.
struct ThumbnailSpec {
    ThumbnailDeliveryMode mode = ThumbnailDeliveryMode::fast;
    QSizeF targetSize;
};

} // namespace lv
