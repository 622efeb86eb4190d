#include "records/timelinebulkimport.h"

#include <algorithm>

namespace lv {

namespace {

bool hasDoneVariant(const ExportRecord& record)
{
    return std::any_of(record.variants.cbegin(), record.variants.cend(),
                       [](const ExportVariantRecord& variant) { return variant.status == ExportStatus::done; });
}

} // namespace

void TimelineBulkImport::bulkImport(ExportRecordStore& store, const QList<ExportRecord>& incoming)
{
    if (store.state() != RecordStoreState::ready)
        return;
    qint64 imported = 0;
    qint64 skipped = 0;
    const std::shared_ptr<void> batch = store.batchLogAppends();
    for (const ExportRecord& record : incoming) {
        ExportRecord working = store.record(record.id).value_or(
            ExportRecord{record.id, record.year, record.month, record.relPath, {}});
        QString relPath = record.relPath;
        if (hasDoneVariant(working)) {
            if (working.year != record.year || working.month != record.month) {
                skipped += record.variants.size();
                store.logger()->error("Skipped import at a conflicting completed timeline placement");
                continue;
            }
            relPath = working.relPath;
        }
        bool changed = false;
        for (auto variant = record.variants.cbegin(); variant != record.variants.cend(); ++variant) {
            const auto held = working.variants.constFind(variant.key());
            if (held != working.variants.cend() && held->status == ExportStatus::done) {
                ++skipped;
                continue;
            }
            working.variants.insert(variant.key(), *variant);
            ++imported;
            changed = true;
        }
        if (changed)
            store.admitMutation(ExportRecordMutation::upsert(
                ExportRecord{record.id, record.year, record.month, relPath, working.variants}));
    }
    store.logger()->info("Bulk imported %ld variants (skipped %ld completed or conflicting variants)", imported,
                         skipped);
}

} // namespace lv
