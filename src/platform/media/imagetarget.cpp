/*
 * Computes the size an image is scaled to for a target.
 */
#include "platform/media/imagetarget.h"

#include <algorithm>
#include <cmath>

namespace lv {

QSize ImageTarget::scaledSize(QSize source) const
{
    if (size.isEmpty() || source.isEmpty())
        return source;
    const double sx = double(size.width()) / source.width();
    const double sy = double(size.height()) / source.height();
    // 4000x3000 into 400x400 gives ratios 0.1 and 0.133: fitting yields 400x300, filling 533x400.
    const double scale = std::min(1.0, contentMode == ContentMode::aspectFill ? std::max(sx, sy) : std::min(sx, sy));
    return QSize(std::max(1, int(std::lround(source.width() * scale))),
                 std::max(1, int(std::lround(source.height() * scale))));
}

} // namespace lv
