#pragma once

namespace lv {

// The kinds of object a recorded change names.
enum class ChangeObjectType : int { asset = 1, assetCollection = 2, collectionList = 3 };

} // namespace lv
