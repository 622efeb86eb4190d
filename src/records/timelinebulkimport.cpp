/*
 * Merges incoming records into a copy of the store's history away from the main thread, then
 * installs the outcome. bulkImport notes the store's revision and identity, awaits prepare and
 * checks the store again before using it. merge decides variant by variant what is taken, and
 * prepare turns its upserts into a complete history and encoded log lines side by side. If that
 * prepared load is missing or not admitted, merge runs again on the current records and its
 * upserts are admitted one by one.
 */
#include "records/timelinebulkimport.h"

#include "platform/async/detached.h"

#include <QPointer>

#include <algorithm>
#include <thread>

namespace lv {

namespace {

bool hasDoneVariant(const ExportRecord& record)
{
    return std::any_of(record.variants.cbegin(), record.variants.cend(),
                       [](const ExportVariantRecord& variant) { return variant.status == ExportStatus::done; });
}

// conflicts counts records, while imported and skipped count variants: one refused record with 3
// variants adds 1 to conflicts and 3 to skipped.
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
    result.upserts.reserve(incoming.size());
    // Index of each asset's newest upsert. A repeated asset starts from that upsert, not from the
    // stored record, or its later upsert would drop the variants the earlier one brought.
    QHash<QString, qsizetype> latestUpsert;
    latestUpsert.reserve(incoming.size());
    for (const ExportRecord& record : incoming) {
        const auto earlier = latestUpsert.constFind(record.id);
        ExportRecord working = earlier != latestUpsert.cend()
            ? *result.upserts.at(*earlier).record
            : stored.value(record.id, ExportRecord{record.id, record.year, record.month, record.relPath, {}});
        QString relPath = record.relPath;
        // One done variant pins the record to its month and relPath, and an incoming record for
        // another month is refused whole. Without one, the record takes the incoming month and
        // path, and its held variants move along.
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
            // Only a done variant is kept; any other status is replaced. With original done and
            // edited failed in the store, an incoming original and edited give skipped 1, imported
            // 1 and one upsert holding both.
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
        // The size before the append is the index the new upsert gets, so this must stay ahead of
        // the append.
        latestUpsert.insert(record.id, result.upserts.size());
        result.upserts.append(
            ExportRecordMutation::upsert(ExportRecord{record.id, record.year, record.month, relPath, working.variants}));
    }
    return result;
}

// What the main thread needs of a merge prepared on the pool: its counts, the
// history and the log lines; the upserts themselves are freed where they were made.
struct Prepared {
    Merge counts;
    std::optional<ExportRecordStore::PreparedLoad> load;
    ExportRecordStore::File::EncodedLines lines;
};

Prepared prepare(TimelineHistory::Records records, const QList<ExportRecord>& incoming)
{
    Merge merged = merge(records, incoming);
    std::optional<ExportRecordStore::File::EncodedLines> lines;
    // The lines are encoded while the history is built.
    std::thread encoding([&merged, &lines] {
        try {
            lines = ExportRecordStore::File::encodeLines(merged.upserts);
        } catch (const Error&) {
            // Admitted one by one, the failing line is reported as any append's.
        }
    });
    records.reserve(records.size() + merged.upserts.size());
    // The encoding thread reads the same list, so it must not be changed here; as_const keeps the
    // loop from detaching it. Upserts go in by order, so a repeated asset ends with its last, most
    // complete one.
    for (const ExportRecordMutation& upsert : std::as_const(merged.upserts))
        records.insert(upsert.id, *upsert.record);
    ExportRecordStore::PreparedLoad load{TimelineHistory::fromRecords(std::move(records)), 0, 0};
    // Until the join, the thread may still write lines and read merged, so neither may be used up
    // or destroyed before it.
    encoding.join();
    Prepared prepared{{{}, merged.imported, merged.skipped, merged.conflicts}, std::nullopt, {}};
    // Without lines the load stays empty, which sends bulkImport down its one-by-one path.
    if (lines) {
        prepared.load = std::move(load);
        prepared.lines = std::move(*lines);
    }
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

Task<void> TimelineBulkImport::bulkImport(ExportRecordStore& store, QList<ExportRecord> incoming,
                                          BulkImportPoolStepHook afterPoolStep)
{
    if (store.state() != RecordStoreState::ready)
        co_return;
    const QPointer<ExportRecordStore> target(&store);
    const auto identity = RecordStoreIdentity<ExportRecordStore>::of(store);
    const quint64 revision = store.reconciliationRevision();
    // The records are copied with no suspension after the revision was read, so the two belong
    // together. incoming is the coroutine's own parameter and stays in its frame while the task
    // runs.
    auto preparing = detached(TaskPriority::userInitiated,
                              [records = store.storedRecords(), &incoming] { return prepare(records, incoming); });
    Prepared prepared = co_await std::move(preparing);
    if (afterPoolStep) {
        auto hook = afterPoolStep();
        co_await std::move(hook);
    }
    // The store may have been destroyed or have left the ready state during the awaits, so from
    // here on it is reached only through target.
    if (!target || target->state() != RecordStoreState::ready)
        co_return;
    if (RecordStoreIdentity<ExportRecordStore>::of(*target) != identity) {
        target->logger()->info("Bulk import abandoned: the store switched to another history while it was prepared");
        co_return;
    }
    if (prepared.load && target->admitPrepared(revision, std::move(*prepared.load), std::move(prepared.lines))) {
        report(*target, prepared.counts);
        co_return;
    }
    const Merge again = merge(target->storedRecords(), incoming);
    // Held to the end of the function, so every admitMutation call below falls within the batch.
    const std::shared_ptr<void> batch = target->batchLogAppends();
    for (const ExportRecordMutation& upsert : again.upserts)
        target->admitMutation(upsert);
    report(*target, again);
}

} // namespace lv
