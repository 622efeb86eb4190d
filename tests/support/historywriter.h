/*
 * Leaves a finished export history on disk for a test to load later, by driving a real record
 * store from configuration to flush.
 */
#pragma once

#include "model/records/exportrecordmutation.h"
#include "persistence/files/productionfileioservice.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "platform/async/manualclock.h"
#include "records/exportrecordstore.h"
#include "support/asynctest.h"

namespace lv::test {

// Writes a timeline history of one exported March photo under `id` in the
// "ExportRecords" folder of `stateRoot`, through a store of its own.
inline void writeTimelineHistory(const QString& stateRoot, const QString& id, const QString& assetId)
{
    ExportRecordStore writer(RecordStoreEnvironment{stateRoot + QStringLiteral("/ExportRecords"),
                                                    std::make_shared<ProductionFileIOService>(),
                                                    std::make_shared<ProductionJSONLRecordLogIO>(),
                                                    std::make_shared<ReconciliationFileChecker>(),
                                                    std::make_shared<ManualClock>()});
    writer.configure(id);
    // Waiting here means the record is admitted only once the store has settled on `id`.
    run(writer.waitUntilSettled());
    // The year 2024, the month 3 and the folder 2024/03/ describe the same month, so change them
    // together.
    ExportRecord record{assetId, 2024, 3, QStringLiteral("2024/03/"), {}};
    record.variants.insert(ExportVariant::original,
                           ExportVariantRecord{QStringLiteral("IMG_1.JPG"), ExportStatus::done, Date(7e8), {}, {}, {}});
    // The mutation is admitted between enter() and leave(), and the flush follows, so that it
    // covers the record.
    writer.mutationAdmission().enter();
    writer.admitMutation(ExportRecordMutation::upsert(record));
    writer.mutationAdmission().leave();
    run(writer.flushRecords());
    settle();
}

} // namespace lv::test
