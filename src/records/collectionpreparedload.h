#pragma once

#include "records/collectionhistory.h"

namespace lv {

// A collection history made ready off the main thread, with the size of the log
// it replayed (0 for a history restored from memory).
struct CollectionPreparedLoad {
    CollectionHistory history;
    qint64 replayOperationCount = 0;
    qint64 replayBytes = 0;
};

} // namespace lv
