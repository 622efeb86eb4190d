#pragma once

#include <memory>

namespace lv {

class VideoExportSession;

// One requested video export session; callers hand it back to the executor
// that made it and never look inside.
class ExportSessionHandle {
public:
    explicit ExportSessionHandle(std::shared_ptr<VideoExportSession> underlying)
        : underlying(std::move(underlying))
    {
    }

    const std::shared_ptr<VideoExportSession> underlying;
};

} // namespace lv
