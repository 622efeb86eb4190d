#pragma once

#include "model/runs/mediarenderrequest.h"
#include "platform/async/task.h"

#include <QString>

namespace lv {

// Has the library render an edited video that it keeps no full-size rendition of.
class MediaRenderer {
public:
    virtual ~MediaRenderer() = default;

    // Returns when the movie is written; after a failure the destination may be missing or partial.
    virtual Task<void> render(MediaRenderRequest request, QString destination) = 0;
};

} // namespace lv
