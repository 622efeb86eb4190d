#pragma once

#include <QHashFunctions>

namespace lv {

// What the photo library is busy with for the current job.
enum class RenderActivity { downloading, rendering };

inline size_t qHash(RenderActivity activity, size_t seed = 0)
{
    return ::qHash(static_cast<int>(activity), seed);
}

} // namespace lv
