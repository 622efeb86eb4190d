/*
 * Gives each tile style its sizes: 71.5 + 1 + 71.5 = 144.
 */
#include "ui/design/covertile.h"

namespace lv {

CoverTileGeometry CoverTileGeometry::of(CoverTileStyle style)
{
    if (style == CoverTileStyle::collection)
        return {144, 6, 71.5};
    return {180, 8, 89.5};
}

} // namespace lv
