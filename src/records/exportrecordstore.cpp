/*
 * Holds the timeline's export history in memory, answers which assets and months are exported, and
 * turns finished exports and removals into mutations. Applying a mutation updates the history and
 * notes the sidebar months and tiles it touched; refreshSidebarMonths() and publishTileChanges()
 * later pass those notes on and clear them. The record and month lookups answer as if the history
 * were empty while the configuration is pending. A final commit takes another path: it writes to
 * the snapshot and file of its context instead of the live history. The file listings at the end
 * are built from a set of records given by the caller.
 */
#include "records/exportrecordstore.h"

#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "platform/core/parallelparts.h"
#include "records/exportvariantqueries.h"

#include <cstring>
#include <vector>

namespace lv {

namespace {

// A whole history's recorded files are grouped by folder on this many threads.
constexpr int kGroupingThreads = 4;

// March 2024 gives the id "timeline:2024-03", the display name "2024/03" and the path "2024/03/".
// Only the path pads the year to four digits, so year 987 gives "0987/03/" but "timeline:987-03".
// The creation time is the moment of the call, so two results for one month can differ in it.
ExportPlacement monthPlacement(int year, int month)
{
    const QString twoDigitMonth = QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
    ExportPlacement placement;
    placement.kind = ExportPlacement::Kind::timeline;
    placement.id = QStringLiteral("timeline:%1-%2").arg(year).arg(twoDigitMonth);
    placement.displayName = QStringLiteral("%1/%2").arg(year).arg(twoDigitMonth);
    placement.relativePath = QStringLiteral("%1/%2/").arg(year, 4, 10, QLatin1Char('0')).arg(twoDigitMonth);
    placement.createdAt = Date::now();
    return placement;
}

// Builds a complete record without an error or a reason. Inserting it over a failed or unfinished
// variant therefore also clears what that attempt left behind. The values are positional and must
// follow the order of the struct's fields.
ExportVariantRecord doneRecord(const QString& filename, Date now, const std::optional<QString>& subfolder)
{
    return {filename, ExportStatus::done, now, std::nullopt, subfolder, std::nullopt};
}

// The edited variant failed because the original was backed up in its place.
void markEditedFallback(ExportRecord& record, Date now)
{
    // Starts from the stored edited variant, or a default one if there is none, so fields not set
    // below, such as the filename, keep their earlier values.
    ExportVariantRecord edited = record.variants.value(ExportVariant::edited);
    edited.status = ExportStatus::failed;
    edited.exportDate = now;
    edited.lastError = QString::fromUtf8(ExportRecordStore::kEditedFallbackError);
    edited.reason = ExportVariantReason::editedUnavailableOriginalBackedUp();
    record.variants.insert(ExportVariant::edited, edited);
}

// One of count parts of the months, by index.
struct MonthPart {
    // The index runs from 0 to count - 1. The defaults describe a single part that holds every
    // month.
    int index = 0;
    int count = 1;

    bool holds(const ExportRecord& record) const
    {
        // Numbers the months consecutively and deals them out in turn. With four parts, March 2024
        // is 2024 * 12 + 3 = 24291, remainder 3, so part 3 holds it, and April falls to part 0.
        // Records of one month always share a part. The arithmetic is unsigned because a negative
        // year could otherwise give a negative remainder, which no part's index matches.
        return count == 1 || int((unsigned(record.year) * 12u + unsigned(record.month)) % unsigned(count)) == index;
    }
};

// Calls visit(record, variant, folder, name) for every done variant of the records
// of the month part in scope, folder ending in "/".
template <class Visit>
void forEachCompletedFile(const TimelineHistory::Records& records, const QString& root, std::optional<int> year,
                          std::optional<int> month, MonthPart part, Visit visit)
{
    // Each folder's path is built and checked once: a large history has many records per month.
    // The key's subfolder part has a "/" before a subfolder's name, so that an empty name differs from none.
    QHash<std::pair<TimelineMonthKey, QString>, QString> folders;
    for (const ExportRecord& record : records) {
        // Each filter applies only if set, so a month without a year selects that month in every
        // year.
        if ((year && record.year != *year) || (month && record.month != *month))
            continue;
        if (!part.holds(record))
            continue;
        const TimelineMonthKey key{record.year, record.month};
        for (auto variant = record.variants.cbegin(); variant != record.variants.cend(); ++variant) {
            if (variant->status != ExportStatus::done)
                continue;
            const QString& name = ReconciliationFileChecker::verifiedFileName(root, variant->filename);
            const std::pair<TimelineMonthKey, QString> folderKey{key,
                                                         variant->subfolder ? u'/' + *variant->subfolder : QString()};
            auto folder = folders.constFind(folderKey);
            if (folder == folders.cend()) {
                // The insertion can invalidate the iterator found above, so it is replaced by the
                // one for the new entry.
                folder = folders.insert(folderKey,
                                        ReconciliationFileChecker::verifiedFolderPath(
                                            root, monthPlacement(record.year, record.month), variant->subfolder));
            }
            // The folder is a reference into the local hash, which later insertions can move and
            // which ends with this function. A visitor that keeps the path has to copy it.
            visit(record, variant.key(), *folder, name);
        }
    }
}

} // namespace

TimelinePreparedLoad TimelineRecordTraits::makePreparedLoad(const History& snapshot, const Logger&)
{
    return {TimelineHistory::fromRecords(snapshot.records), 0, 0};
}

TimelineRecordTraits::History TimelineRecordTraits::replay(std::optional<History> snapshot, const QList<Op>& mutations,
                                                          const Logger&)
{
    // Stays empty when there is no snapshot, so that the replay can tell a missing snapshot from
    // one without records.
    std::optional<TimelineHistory::Records> records;
    if (snapshot)
        records = std::move(snapshot->records);
    return {TimelineHistory::replay(std::move(records), mutations)};
}

ExportRecordStore::ExportRecordStore(RecordStoreEnvironment environment, QObject* parent)
    : RecordStoreCore(timelineLabels(), std::move(environment), parent)
{
}

// Static because the constructor passes the result to its base class before this object's own
// members exist.
RecordStoreBase::Labels ExportRecordStore::timelineLabels()
{
    return {QStringLiteral("ExportRecords"), QStringLiteral("com.lumvale.app.records-io"), QStringLiteral("timeline"),
            QStringLiteral("export-records.json"), QStringLiteral("export-records.jsonl")};
}

// Returns a copy, which callers can edit and submit as a mutation without touching the history. An
// empty result means either an unknown id or a pending configuration.
std::optional<ExportRecord> ExportRecordStore::record(const QString& id) const
{
    if (configurationPending())
        return std::nullopt;
    const auto it = m_history.records.constFind(id);
    return it == m_history.records.cend() ? std::nullopt : std::optional<ExportRecord>(*it);
}

TimelineHistory::Records ExportRecordStore::visibleRecords() const
{
    return configurationPending() ? TimelineHistory::Records{} : m_history.records;
}

// Returns a reference, so read the counters at once and do not hold them across a mutation or a
// load.
const ExportRecordStore::MonthCounters& ExportRecordStore::monthCounters(int year, int month) const
{
    return configurationPending() ? MonthCounters::empty() : m_history.counters(year, month);
}

bool ExportRecordStore::tileVariantState(const AssetDescriptor& asset, ExportVersionSelection selection,
                                         bool pairedVideos) const
{
    return isAssetExported(asset, selection, pairedVideos);
}

bool ExportRecordStore::isAssetExported(const AssetDescriptor& asset, ExportVersionSelection selection,
                                        bool livePhotosPaired) const
{
    const std::optional<ExportRecord> stored = record(asset.id);
    // An asset without a record is not exported. For the others the answer depends on the HEIC
    // conversion setting as well as on the stored variants.
    return stored && variantRecordsCoverAsset(stored->variants, asset, selection, convertHEICToJPEG(), livePhotosPaired);
}

MonthStatusSummary ExportRecordStore::tileExportSummary(const QList<AssetDescriptor>& assets,
                                                        ExportVersionSelection selection, bool pairedVideos) const
{
    const qint64 exported = std::count_if(assets.cbegin(), assets.cend(), [&](const AssetDescriptor& asset) {
        return tileVariantState(asset, selection, pairedVideos);
    });
    return tileExportSummary(assets, exported);
}

MonthStatusSummary ExportRecordStore::tileExportSummary(const QList<AssetDescriptor>& assets,
                                                        qint64 exportedCount) const
{
    // Also protects the first() call below, which needs a non-empty list.
    if (assets.isEmpty())
        return {};
    // The first asset alone decides the year and month, so the list has to come from a single
    // month. If that asset has no creation date, the current date stands in.
    const Date dated = assets.first().creationDate.value_or(now());
    const qint64 total = assets.size();
    return {dated.year(), dated.month(), exportedCount, total, monthExportStatus(exportedCount, total)};
}

qint64 ExportRecordStore::monthExportedCount(const MonthCounters& counters, qint64 totalCount, qint64 adjustedCount,
                                             ExportVersionSelection selection, bool pairedVideos) const
{
    return counters.exportedCount(totalCount, adjustedCount, selection, pairedVideos, convertHEICToJPEG());
}

qint64 ExportRecordStore::yearExportedCount(int year, const QHash<int, qint64>& monthTotals,
                                            const QHash<int, std::optional<qint64>>& monthAdjustedCounts,
                                            ExportVersionSelection selection, bool pairedVideos) const
{
    qint64 exported = 0;
    for (int month = 1; month <= 12; ++month) {
        const qint64 total = monthTotals.value(month, 0);
        const std::optional<qint64> adjusted = monthAdjustedCounts.value(month);
        // A month missing from the adjusted counts reads as nullopt, just like one whose count is
        // not known yet, and adds nothing. As an example of the cap below, counts of 12 and 5 in
        // two months of 10 assets each add up to 15, not 17.
        if (total == 0 || !adjusted)
            continue;
        // Records of assets since deleted can count a month past its total; capped, it
        // cannot hide another month's shortfall.
        exported += std::min(monthExportedCount(monthCounters(year, month), total, *adjusted, selection, pairedVideos),
                             total);
    }
    return exported;
}

// Creates the state on first request and returns the same object for that month afterwards. The
// store is its parent and also keeps the pointer in its map, so callers must not delete it.
ExportRecordStore::SidebarMonthState* ExportRecordStore::sidebarMonthState(int year, int month)
{
    const MonthKey key{year, month};
    if (SidebarMonthState* existing = m_sidebarMonths.value(key))
        return existing;
    auto* state = new SidebarMonthState(this);
    state->setCounters(m_history.counters(year, month));
    m_sidebarMonths.insert(key, state);
    return state;
}

void ExportRecordStore::refreshSidebarMonths()
{
    // Both stale marks are taken and reset before any state is updated. A month marked stale while
    // the setters run lands in the new set and waits for the next refresh instead of being lost.
    const QSet<MonthKey> stale = std::exchange(m_staleSidebarMonths, {});
    // After a load every state is refreshed, which covers the single months too, so their set can
    // be dropped.
    if (std::exchange(m_allSidebarMonthsStale, false)) {
        for (auto it = m_sidebarMonths.cbegin(); it != m_sidebarMonths.cend(); ++it)
            (*it)->setCounters(m_history.counters(it.key().year, it.key().month));
        return;
    }
    // Months are marked stale whether or not anyone asked for their state. Those without one are
    // skipped, since a new state reads the current counters when it is created.
    for (const MonthKey& key : stale) {
        if (SidebarMonthState* state = m_sidebarMonths.value(key))
            state->setCounters(m_history.counters(key.year, key.month));
    }
}

void ExportRecordStore::removeVariantRecord(const QString& assetId, ExportVariant variant)
{
    const auto stored = m_history.records.constFind(assetId);
    if (stored == m_history.records.cend() || !stored->variants.contains(variant))
        return;
    // Edits a copy, because the iterator points into the live history. Removing the last variant
    // removes the whole record, so no record without variants is left by this path.
    ExportRecord changed = *stored;
    changed.variants.remove(variant);
    if (changed.variants.isEmpty())
        admitMutation(ExportRecordMutation::remove(assetId));
    else
        admitMutation(ExportRecordMutation::upsert(changed));
}

void ExportRecordStore::clearInProgressVariant(const QString& assetId, ExportVariant variant)
{
    const auto stored = m_history.records.constFind(assetId);
    if (stored == m_history.records.cend())
        return;
    // Only an unfinished variant is cleared. One that has meanwhile become done or failed keeps
    // its result.
    const auto observed = stored->variants.constFind(variant);
    if (observed == stored->variants.cend() || observed->status != ExportStatus::inProgress)
        return;
    // The removal can be submitted directly only while mutations are admitted and the
    // configuration is settled. Otherwise it is handed over as a deferred cleanup.
    if (!m_mutationAdmission.isClosed() && !configurationPending()) {
        removeVariantRecord(assetId, variant);
        return;
    }
    // The first function tells whether the variant still equals the one seen now, so that a newer
    // attempt or a finished export is not mistaken for the cancelled one. It looks the record up
    // again because an iterator from this call may no longer be valid by then.
    scheduleCancellationCleanup(
        [this, assetId, variant, seen = *observed] {
            const auto current = m_history.records.constFind(assetId);
            return current != m_history.records.cend() && current->variants.contains(variant)
                && current->variants.value(variant) == seen;
        },
        [this, assetId, variant] { removeVariantRecord(assetId, variant); });
}

// The new record has only its id set. Callers have to supply the year, month and path before it
// describes a real location.
ExportRecord ExportRecordStore::visibleRecordOrNew(const QString& assetId) const
{
    ExportRecord blank;
    blank.id = assetId;
    return record(assetId).value_or(blank);
}

void ExportRecordStore::markVariantExported(const QString& filename, const CommittedVariant& committed)
{
    const Date exportedAt = now();
    ExportRecord updated = visibleRecordOrNew(committed.assetId);
    updated.variants.insert(committed.variant, doneRecord(filename, exportedAt, committed.subfolder));
    // Only the variants carry over from the stored record. Year, month and path come from the
    // commit, so an asset whose date changed moves to its new month.
    admitMutation(ExportRecordMutation::upsert(
        ExportRecord{committed.assetId, committed.year, committed.month, committed.relPath, updated.variants}));
    if (!committed.originalBackedUpForEdited)
        return;
    // Reads the record again so that the fallback is added to the history as it now stands, not to
    // the copy taken before the first mutation. Both variants share one export time.
    ExportRecord fallback = visibleRecordOrNew(committed.assetId);
    markEditedFallback(fallback, exportedAt);
    admitMutation(ExportRecordMutation::upsert(fallback));
}

// The counterpart of markVariantExported() for a final commit. It reads and writes the context's
// snapshot, not m_history, and puts the fallback into the same single upsert.
void ExportRecordStore::commitVariantResults(const QString& filename, const std::shared_ptr<Context>& context,
                                             const CommittedVariant& committed)
{
    // The context must not change while a checkpoint has closed the admission, so a call at that
    // time ends the process.
    if (m_mutationAdmission.isClosed())
        qFatal("A final commit wrote into its context while a checkpoint holds the admission");
    const Date exportedAt = now();
    ExportRecord updated =
        context->snapshot.records.value(committed.assetId, ExportRecord{committed.assetId, 0, 0, {}, {}});
    updated.variants.insert(committed.variant, doneRecord(filename, exportedAt, committed.subfolder));
    if (committed.originalBackedUpForEdited)
        markEditedFallback(updated, exportedAt);
    const ExportRecord stored{committed.assetId, committed.year, committed.month, committed.relPath, updated.variants};
    // The snapshot is updated along with the file so that the next commit in this context builds
    // on this one. If an asset's original and edited variants are committed in turn, the second
    // record would otherwise lack the first variant.
    context->snapshot.records.insert(committed.assetId, stored);
    context->file->append(ExportRecordMutation::upsert(stored));
}

// Adds to both counters without resetting them, so the caller sets their starting values and can
// total several batches.
void ExportRecordStore::removeMissingVariants(const QList<CompletedVariantProbe>& probes, qint64& prunedVariants,
                                              qint64& prunedRecords)
{
    for (const CompletedVariantProbe& probe : probes) {
        // Looks the record up anew for each probe. If the record or the variant has gone since the
        // probe was made, the probe is skipped and not counted.
        std::optional<ExportRecord> stored = record(probe.assetId);
        if (!stored || !stored->variants.remove(probe.variant))
            continue;
        ++prunedVariants;
        // A record that loses both its variants to two probes, with the first change already
        // applied, is first stored with one variant and then removed. That counts as two variants
        // and one record.
        if (!stored->variants.isEmpty()) {
            admitMutation(ExportRecordMutation::upsert(*stored));
        } else {
            admitMutation(ExportRecordMutation::remove(probe.assetId));
            ++prunedRecords;
        }
    }
}

std::pair<ExportRecordStore::CommitAction, ExportRecordStore::CommitAction>
ExportRecordStore::finalCommitActions(const CommittedVariant& committed, const std::shared_ptr<Context>& context)
{
    return makeFinalCommitActions(this, committed, context);
}

QList<ExportRecordStore::CompletedVariantProbe> ExportRecordStore::completedVariantProbes(
    const TimelineHistory::Records& records, const QString& root, std::optional<int> year, std::optional<int> month)
{
    QList<CompletedVariantProbe> probes;
    // Reserves one entry per record only for a whole history. For a single year that would set
    // aside far more than needed.
    if (!year)
        probes.reserve(records.size());
    // One part covers every month, and the visits run one after another, so the list needs no
    // lock. The folder ends in "/", so adding the name completes the path.
    forEachCompletedFile(records, root, year, month, {0, 1},
                         [&probes](const ExportRecord& record, ExportVariant variant, const QString& folder,
                                   const QString& name) { probes.append({record.id, variant, folder + name}); });
    return probes;
}

CompletedFileCheck::NamesByFolder ExportRecordStore::completedFilesByFolder(const TimelineHistory::Records& records,
                                                                            const QString& root,
                                                                            std::optional<int> year,
                                                                            std::optional<int> month)
{
    // A month's folders lie in one part, so the parts' folders never meet.
    const int parts = year ? 1 : kGroupingThreads;
    // Sized before the threads start, so that each part writes to its own slot without a lock and
    // the vector never reallocates under them.
    std::vector<CompletedFileCheck::NamesByFolder> grouped(static_cast<std::size_t>(parts));
    runPartsInParallel(parts, [&](int part) {
        CompletedFileCheck::NamesByFolder& folders = grouped[std::size_t(part)];
        forEachCompletedFile(records, root, year, month, {part, parts},
                             [&folders](const ExportRecord&, ExportVariant, const QString& folder,
                                        const QString& name) { folders[folder].append(name); });
    });
    CompletedFileCheck::NamesByFolder all;
    for (const CompletedFileCheck::NamesByFolder& folders : grouped) {
        // Inserting would replace an earlier entry for the same folder rather than join the two
        // lists, so this merge relies on no folder appearing in two parts. The keys lose their
        // trailing "/" here: "/x/2024/03/" becomes "/x/2024/03".
        for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder)
            all.insert(folder.key().chopped(1), folder.value());
    }
    return all;
}

// Replaces the whole history, so no single month can be named as changed. The existing sidebar
// states keep their old counters until the next refreshSidebarMonths().
void ExportRecordStore::installPreparedLoad(PreparedLoad load)
{
    m_history = std::move(load.history);
    m_allSidebarMonthsStale = true;
}

void ExportRecordStore::applyMutation(const ExportRecordMutation& mutation)
{
    // A record moved to another month changes both months' counters.
    const auto stored = m_history.records.constFind(mutation.id);
    // The old month has to be noted before the mutation is applied, because that can move or erase
    // the record and invalidate the iterator. A record going from March to April marks both
    // months.
    if (stored != m_history.records.cend())
        m_staleSidebarMonths.insert({stored->year, stored->month});
    // A mutation without a record is a removal and affects only the month noted above.
    if (mutation.record)
        m_staleSidebarMonths.insert({mutation.record->year, mutation.record->month});
    // A tile is queued only if the history reports a change. The months are marked in either case,
    // which costs at most a needless update of their counters.
    if (m_history.apply(mutation))
        m_pendingTileAssets.insert(mutation.id);
}

void ExportRecordStore::publishTileChanges(bool allTiles)
{
    // The set is emptied before anything is announced, so mutations made by a receiver of the
    // signal gather for the next call. When all tiles are to be refreshed, the new revision stands
    // for every asset and the single ids are dropped.
    QSet<QString> changed = std::exchange(m_pendingTileAssets, {});
    if (allTiles)
        bumpTileHistoryRevision();
    else if (!changed.isEmpty())
        emit tileAssetsChanged(changed);
}

} // namespace lv
