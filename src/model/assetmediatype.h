#pragma once

namespace lv {

// The photo library's asset media type numbers.
enum class AssetMediaType : int { unknown = 0, image = 1, video = 2, audio = 3 };

} // namespace lv
