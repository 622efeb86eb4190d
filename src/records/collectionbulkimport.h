#pragma once

#include "platform/async/task.h"
#include "records/collectionexportrecordstore.h"
#include "records/recordstoreidentity.h"

#include <QList>

namespace lv {

// Takes the files a backup import found in collection folders into the
// collection history, without overwriting a done variant or writing into a
// placement whose saved folder is another. Main thread. The operations, the
// history they lead to and the log lines are prepared on the pool and installed
// in one step; when the history moved meanwhile, they are planned again over
// the history as it is then, unless the store holds another destination's
// history or file by then: nothing is written there.
class CollectionBulkImport {
public:
    using ImportBatch = CollectionExportRecordStore::ImportBatch;

    // Inside an entered admission; a store that is not ready counts everything as not imported.
    static Task<void> bulkImport(CollectionExportRecordStore& store, QList<ImportBatch> batches,
                                 BulkImportPoolStepHook afterPoolStep = {});
    // How many of the batches' variants the store now records as done.
    static qint64 recordedVariantCount(const CollectionExportRecordStore& store, const QList<ImportBatch>& batches);
};

} // namespace lv
