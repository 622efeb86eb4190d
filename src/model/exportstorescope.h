#pragma once

namespace lv {

// Which record store a request depends on: the timeline store, or the store
// of Favorites, albums and shared albums.
enum class ExportStoreScope { timeline, collection };

} // namespace lv
