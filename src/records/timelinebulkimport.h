#pragma once

#include "model/records/exportrecord.h"
#include "platform/async/task.h"
#include "records/exportrecordstore.h"
#include "records/recordstoreidentity.h"

#include <QList>

namespace lv {

// Takes the records a backup import matched into the timeline history, without
// overwriting a done variant or moving completed history to another month.
// Main thread, inside an entered admission; a store that is not ready takes nothing.
// The merge, the history it leads to and the log lines are prepared on the pool
// and installed in one step; when the history moved meanwhile, the records are
// merged again into the history as it is then, unless the store holds another
// destination's history or file by then: nothing is written there.
class TimelineBulkImport {
public:
    static Task<void> bulkImport(ExportRecordStore& store, QList<ExportRecord> incoming,
                                 BulkImportPoolStepHook afterPoolStep = {});
};

} // namespace lv
