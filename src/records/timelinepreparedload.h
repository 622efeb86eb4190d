#pragma once

#include "records/timelinehistory.h"

namespace lv {

// A timeline history made ready off the main thread, with the size of the log
// it replayed (0 for records restored from memory).
struct TimelinePreparedLoad {
    TimelineHistory history;
    qint64 replayOperationCount = 0;
    qint64 replayBytes = 0;
};

} // namespace lv
