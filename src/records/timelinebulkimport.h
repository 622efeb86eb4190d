#pragma once

#include "model/exportrecord.h"
#include "records/exportrecordstore.h"

#include <QList>

namespace lv {

// Takes the records a backup import matched into the timeline history, without
// overwriting a done variant or moving completed history to another month.
// Main thread, inside an entered admission; a store that is not ready takes nothing.
class TimelineBulkImport {
public:
    static void bulkImport(ExportRecordStore& store, const QList<ExportRecord>& incoming);
};

} // namespace lv
