#include "records/timelinebulkimport.h"

#include "platform/async/detached.h"

#include <QPointer>

#include <algorithm>

namespace lv {

namespace {

bool hasDoneVariant(const ExportRecord& record)
{
    return std::any_of(record.variants.cbegin(), record.variants.cend(),
                       [](const ExportVariantRecord& variant) { return variant.status == ExportStatus::done; });
}

struct Merge {
    QList<ExportRecordMutation> upserts;
    qint64 imported = 0;
    qint64 skipped = 0;
    int conflicts = 0;
};

// The upserts that take the incoming records into the stored ones; an asset
// seen twice merges into its first merge.
Merge merge(const TimelineHistory::Records& stored, const QList<ExportRecord>& incoming)
{
    Merge result;
    TimelineHistory::Records merged;
    for (const ExportRecord& record : incoming) {
        const auto earlier = merged.constFind(record.id);
        ExportRecord working = earlier != merged.cend()
            ? *earlier
            : stored.value(record.id, ExportRecord{record.id, record.year, record.month, record.relPath, {}});
        QString relPath = record.relPath;
        if (hasDoneVariant(working)) {
            if (working.year != record.year || working.month != record.month) {
                result.skipped += record.variants.size();
                ++result.conflicts;
                continue;
            }
            relPath = working.relPath;
        }
        bool changed = false;
        for (auto variant = record.variants.cbegin(); variant != record.variants.cend(); ++variant) {
            const auto held = working.variants.constFind(variant.key());
            if (held != working.variants.cend() && held->status == ExportStatus::done) {
                ++result.skipped;
                continue;
            }
            working.variants.insert(variant.key(), *variant);
            ++result.imported;
            changed = true;
        }
        if (!changed)
            continue;
        ExportRecord upserted{record.id, record.year, record.month, relPath, working.variants};
        merged.insert(record.id, upserted);
        result.upserts.append(ExportRecordMutation::upsert(upserted));
    }
    return result;
}

struct Prepared {
    Merge merge;
    std::optional<ExportRecordStore::PreparedLoad> load;
    ExportRecordStore::File::EncodedLines lines;
};

Prepared prepare(TimelineHistory::Records records, const QList<ExportRecord>& incoming)
{
    Prepared prepared{merge(records, incoming), std::nullopt, {}};
    try {
        prepared.lines = ExportRecordStore::File::encodeLines(prepared.merge.upserts);
    } catch (const Error&) {
        // Admitted one by one, the failing line is reported as any append's.
        return prepared;
    }
    for (const ExportRecordMutation& upsert : std::as_const(prepared.merge.upserts))
        records.insert(upsert.id, *upsert.record);
    prepared.load = ExportRecordStore::PreparedLoad{TimelineHistory::fromRecords(std::move(records)), 0, 0};
    return prepared;
}

void report(const ExportRecordStore& store, const Merge& merge)
{
    for (int conflict = 0; conflict < merge.conflicts; ++conflict)
        store.logger()->error("Skipped import at a conflicting completed timeline placement");
    store.logger()->info("Bulk imported %ld variants (skipped %ld completed or conflicting variants)", merge.imported,
                         merge.skipped);
}

} // namespace

Task<void> TimelineBulkImport::bulkImport(ExportRecordStore& store, QList<ExportRecord> incoming)
{
    if (store.state() != RecordStoreState::ready)
        co_return;
    const QPointer<ExportRecordStore> target(&store);
    const quint64 revision = store.reconciliationRevision();
    auto preparing = detached(TaskPriority::userInitiated,
                              [records = store.storedRecords(), &incoming] { return prepare(records, incoming); });
    Prepared prepared = co_await std::move(preparing);
    if (!target || target->state() != RecordStoreState::ready)
        co_return;
    if (prepared.load && target->admitPrepared(revision, std::move(*prepared.load), std::move(prepared.lines))) {
        report(*target, prepared.merge);
        co_return;
    }
    const Merge again = merge(target->storedRecords(), incoming);
    const std::shared_ptr<void> batch = target->batchLogAppends();
    for (const ExportRecordMutation& upsert : again.upserts)
        target->admitMutation(upsert);
    report(*target, again);
}

} // namespace lv
