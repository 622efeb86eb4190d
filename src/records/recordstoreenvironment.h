#pragma once

#include "persistence/files/atomicfilereplacing.h"
#include "persistence/reconciliation/reconciliationfilechecking.h"
#include "persistence/recordlog/jsonlrecordlogio.h"
#include "platform/async/clock.h"
#include "platform/core/signposter.h"

#include <QString>

#include <memory>

namespace lv {

// What a record store is built with; the composition root fills it with the
// production implementations, tests with faulty or manual ones.
struct RecordStoreEnvironment {
    // The "ExportRecords" folder of the state folder.
    QString storeRootPath;
    std::shared_ptr<const AtomicFileReplacing> snapshotReplacer;
    std::shared_ptr<const JSONLRecordLogIO> recordLogIO;
    std::shared_ptr<const ReconciliationFileChecking> reconciliationFileChecker;
    std::shared_ptr<Clock> notificationClock;
    // Null: the process-wide "RecordStore" signposter.
    Signposter* signposter = nullptr;
};

} // namespace lv
