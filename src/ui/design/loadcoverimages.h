#pragma once

#include "model/library/photofetchscope.h"
#include "platform/async/task.h"
#include "ui/design/covertile.h"

#include <optional>

namespace lv {

class PhotoLibraryService;

// The cover of a group: its first assets (at most four, oldest first) decoded in high
// quality at the cover's pixel size, concurrently, kept in the group's order. `empty`
// for a group without assets, `failed` when the query fails or no image comes back,
// absent when the calling task is cancelled. Never throws. Main thread; `service`
// must outlive the task.
Task<std::optional<CoverTileContent>> loadCoverImages(PhotoLibraryService& service, PhotoFetchScope source,
                                                      qreal side, qreal displayScale);

} // namespace lv
