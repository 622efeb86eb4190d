#pragma once

#include <QtGlobal>

namespace lv {

// Assets recorded in a placement, and those of them with a done variant.
struct PlacementCounts {
    qint64 total = 0;
    qint64 done = 0;
    friend bool operator==(const PlacementCounts&, const PlacementCounts&) = default;
};

} // namespace lv
