/*
 * Answers per-asset questions and writes failures by branching on the placement's kind and then
 * reading or changing one of the two stores it refers to. The two branches differ in shape:
 * timeline records are looked up by asset and carry a year and month, while collection records are
 * looked up by placement id, then asset, then the variant's raw value. Reads go through the
 * stores' visible lookups, but a failure write starts from the stored records and hands the whole
 * edited record back through admitMutation. The reuse search is the one path that may consult both
 * stores in a single call. Name checks build on the claim counts, and callers have to expect
 * "nothing claimed" while a store's configuration is pending.
 */
#include "records/recordstorerouter.h"

#include "model/records/timelineplacementwithoutmontherror.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "persistence/reconciliation/reconciliationverificationerror.h"
#include "platform/async/mainthread.h"
#include "platform/core/errorsignature.h"
#include "platform/core/text.h"

#include <algorithm>

namespace lv {

namespace {

// Callers dereference the filename right after this check, so both halves are needed: a done
// record without a name gives nothing to copy from.
bool isDoneWithName(const ExportVariantRecord& record)
{
    return record.status == ExportStatus::done && record.filename;
}

// Edits the record in place and touches just these four fields. An empty lastError or reason
// overwrites the earlier value, so no stale explanation survives a newer failure.
void markFailed(ExportVariantRecord& record, const std::optional<QString>& lastError,
                const std::optional<ExportVariantReason>& reason, Date at)
{
    record.status = ExportStatus::failed;
    record.exportDate = at;
    record.lastError = lastError;
    record.reason = reason;
}

} // namespace

// Keeps references to both stores, so they must outlive the router.
RecordStoreRouter::RecordStoreRouter(ExportRecordStore& timelineStore, CollectionExportRecordStore& collectionStore)
    : m_timeline(timelineStore)
    , m_collections(collectionStore)
{
}

// Returns a copy. An asset without a record gives an empty map, which a caller can't tell apart
// from a record that has no variants.
RecordStoreRouter::VariantRecords RecordStoreRouter::variantRecords(const QString& assetId,
                                                                    const ExportPlacement& placement) const
{
    assertMainThread();
    if (isTimeline(placement)) {
        const std::optional<ExportRecord> record = m_timeline.record(assetId);
        return record ? record->variants : VariantRecords{};
    }
    const std::optional<ScopedExportRecord> record = m_collections.scopedRecord(assetId, placement);
    return record ? record->variants : VariantRecords{};
}

// Looks at the current status first, so a variant that is already done, failed or absent is left
// alone and the store gets no call.
void RecordStoreRouter::clearInProgressVariant(const QString& assetId, const ExportPlacement& placement,
                                               ExportVariant variant)
{
    const VariantRecords records = variantRecords(assetId, placement);
    const auto found = records.constFind(variant);
    if (found == records.cend() || found->status != ExportStatus::inProgress)
        return;
    if (isTimeline(placement))
        m_timeline.clearInProgressVariant(assetId, variant);
    else
        m_collections.clearInProgressVariant(assetId, placement, variant);
}

// Waits for the stores one after the other: the collection store is asked once the timeline wait
// has ended, and the timeline store is not asked again afterwards. An exception from the first
// wait skips the second.
Task<void> RecordStoreRouter::awaitCancellationCleanups()
{
    assertMainThread();
    auto timeline = RecordStoreBase::awaitEveryCleanup(&m_timeline);
    co_await std::move(timeline);
    auto collections = RecordStoreBase::awaitEveryCleanup(&m_collections);
    co_await std::move(collections);
}

Task<void> RecordStoreRouter::flushRecords(const ExportPlacement& placement)
{
    assertMainThread();
    auto flushed = isTimeline(placement) ? m_timeline.flushRecords() : m_collections.flushRecords();
    co_await std::move(flushed);
}

void RecordStoreRouter::markVariantFailed(const QString& assetId, const ExportPlacement& placement,
                                          ExportVariant variant, const std::optional<QString>& lastError,
                                          const std::optional<ExportVariantReason>& reason, Date at)
{
    assertMainThread();
    if (isTimeline(placement)) {
        // Works on a copy of the full record, because the upsert below carries the whole record
        // and the other variants must still be in it. An asset without a record starts from a
        // blank one with year and month 0.
        ExportRecord record = m_timeline.storedRecords().value(assetId, ExportRecord{assetId, 0, 0, {}, {}});
        ExportVariantRecord& failed = record.variants[variant];
        markFailed(failed, lastError, reason, at);
        m_timeline.admitMutation(ExportRecordMutation::upsert(record));
        return;
    }
    // A placement the collection store doesn't accept ends the call quietly: no failure is
    // recorded and the caller isn't told.
    if (!m_collections.acceptsPlacement(placement))
        return;
    // Both lookups fall back to a default value, so an unknown placement or asset yields an empty
    // body, and the failed variant becomes its first entry.
    CollectionRecordBody body = m_collections.storedRecordBodies().value(placement.id).value(assetId);
    markFailed(body.variants[toRawValue(variant)], lastError, reason, at);
    m_collections.admitMutation(CollectionLogOp::upsertRecord(placement.id, assetId, body));
}

// The timeline is tried first and the collections are the fallback. Excluding a collection "A"
// tries the timeline, then every visible collection but "A"; excluding a timeline placement skips
// the timeline altogether, whatever its month, and searches just the collections.
std::optional<RecordStoreRouter::ReuseSource> RecordStoreRouter::reuseSource(const QString& assetId,
                                                                              ExportVariant variant,
                                                                              const ExportPlacement& excluding) const
{
    assertMainThread();
    if (!isTimeline(excluding)) {
        if (std::optional<ReuseSource> source = timelineReuseSource(assetId, variant))
            return source;
    }
    return collectionReuseSource(assetId, variant, excluding.id);
}

std::optional<RecordStoreRouter::ReuseSource> RecordStoreRouter::timelineReuseSource(const QString& assetId,
                                                                                      ExportVariant variant) const
{
    const std::optional<ExportRecord> record = m_timeline.record(assetId);
    if (!record)
        return std::nullopt;
    const auto found = record->variants.constFind(variant);
    if (found == record->variants.cend() || !isDoneWithName(*found))
        return std::nullopt;
    // The timeline record holds a year and month rather than a placement, so the placement is
    // rebuilt from them.
    ReuseSource source{m_placements.timelinePlacement(record->year, record->month), *found->filename,
                       found->subfolder};
    // A rejected location counts as no timeline source, which lets reuseSource go on to the
    // collections.
    if (!isSafeReuseSource(source, *m_timeline.logger()))
        return std::nullopt;
    return source;
}

std::optional<RecordStoreRouter::ReuseSource> RecordStoreRouter::collectionReuseSource(
    const QString& assetId, ExportVariant variant, const QString& excludedId) const
{
    // Sorting makes the pick repeatable when several collections hold the file. With ids "c", "a",
    // "b" and "a" excluded, "b" is tried before "c".
    QStringList ids = m_collections.visibleRecordBodies().keys();
    sortByUnicodeScalars(ids);
    for (const QString& id : std::as_const(ids)) {
        if (id == excludedId)
            continue;
        const std::optional<ExportPlacement> placement = m_collections.placement(id);
        if (!placement)
            continue;
        const std::optional<ExportVariantRecord> record = collectionVariant(id, assetId, variant);
        if (!record || !isDoneWithName(*record))
            continue;
        ReuseSource source{*placement, *record->filename, record->subfolder};
        // A rejected location doesn't end the search; the next collection still gets its turn.
        if (isSafeReuseSource(source, *m_collections.logger()))
            return source;
    }
    return std::nullopt;
}

// The verified path itself is discarded; what matters is whether the check throws. Just
// ReconciliationVerificationError turns into false, and other exceptions reach the caller.
bool RecordStoreRouter::isSafeReuseSource(const ReuseSource& source, const Logger& logger)
{
    try {
        // Only the location is checked here; the root is the caller's.
        ReconciliationFileChecker::verifiedFilePath(QStringLiteral("/"), source.placement, source.subfolder,
                                                    source.filename);
        return true;
    } catch (const ReconciliationVerificationError& error) {
        logger.error("Skipped a reuse source whose recorded location is invalid: %{private,mask.hash}s [%{public}s]",
                     source.placement.relativePath + source.subfolder.value_or(QString()) + u'/' + source.filename,
                     errorSignature(error));
        return false;
    }
}

// Looks up each level with constFind, so a missing placement, asset or variant ends in an empty
// result and adds no entry.
std::optional<ExportVariantRecord> RecordStoreRouter::collectionVariant(const QString& placementId,
                                                                        const QString& assetId,
                                                                        ExportVariant variant) const
{
    const auto& bodies = m_collections.visibleRecordBodies();
    const auto assets = bodies.constFind(placementId);
    if (assets == bodies.cend())
        return std::nullopt;
    const auto body = assets->constFind(assetId);
    if (body == assets->cend())
        return std::nullopt;
    const auto record = body->variants.constFind(toRawValue(variant));
    return record == body->variants.cend() ? std::nullopt : std::optional(*record);
}

std::optional<QString> RecordStoreRouter::interruptedFilename(const QString& assetId, const ExportPlacement& placement,
                                                              ExportVariant variant, const QString& relativePath,
                                                              const std::optional<QString>& subfolder) const
{
    assertMainThread();
    VariantRecords records;
    if (isTimeline(placement)) {
        const std::optional<ExportRecord> record = m_timeline.record(assetId);
        // A timeline placement without a month compares as an empty optional, which never equals
        // the record's year and month, so it ends here too.
        if (!record || placement.timelineYearMonth() != ExportPlacement::YearMonth{record->year, record->month}
            || record->relPath != relativePath)
            return std::nullopt;
        records = record->variants;
    } else {
        // The placement passed in must still match the stored one in kind and path, since the same
        // id alone could stand for a folder that has since changed.
        const std::optional<ExportPlacement> stored = m_collections.placement(placement.id);
        if (!stored || stored->kind != placement.kind || stored->relativePath != placement.relativePath)
            return std::nullopt;
        if (const std::optional<ScopedExportRecord> record = m_collections.scopedRecord(assetId, *stored))
            records = record->variants;
    }
    const auto found = records.constFind(variant);
    // Subfolders are compared as optionals, so an absent one doesn't match an empty string here,
    // whereas filenameClaims treats the two alike.
    if (found == records.cend() || !found->wasInterrupted() || found->subfolder != subfolder || !found->filename
        || !ReconciliationFileChecker::isValidPathComponent(*found->filename))
        return std::nullopt;
    return found->filename;
}

std::pair<RecordStoreRouter::ClaimCounts, RecordStoreRouter::ClaimCounts> RecordStoreRouter::filenameClaims(
    const ExportPlacement& placement, const std::optional<QString>& subfolder, const QString& assetId,
    std::optional<ExportVariant> variant) const
{
    assertMainThread();
    if (!isTimeline(placement))
        return m_collections.filenameClaims(placement, subfolder, variant, assetId);
    const std::optional<ExportPlacement::YearMonth> month = placement.timelineYearMonth();
    if (!month)
        throw TimelinePlacementWithoutMonthError();
    QList<ExportRecordStore::Claims::OwnFile> own;
    if (const std::optional<ExportRecord> record = m_timeline.record(assetId)) {
        for (auto it = record->variants.cbegin(); it != record->variants.cend(); ++it) {
            // Without a variant, the names of all the asset's variants count as its own; with one,
            // just that variant's. Each is listed under the folder of its record, which may differ
            // from the folder asked about.
            if (!variant || it.key() == *variant)
                own.append({it->filename, {record->year, record->month, it->subfolder.value_or(QString())}});
        }
    }
    if (m_timeline.configurationPending())
        return {{}, {}};
    return m_timeline.filenameClaims().folderClaimsAndOwnCounts(
        {month->year, month->month, subfolder.value_or(QString())}, own);
}

bool RecordStoreRouter::isNameClaimed(const QString& candidate, const ExportPlacement& placement,
                                      const std::optional<QString>& subfolder, const QString& assetId,
                                      ExportVariant variant) const
{
    if (isTimeline(placement)) {
        // Answering "claimed" here keeps filenameClaims from throwing below. It comes before the
        // pending check, so such a placement gets true even while configuration is pending.
        if (!placement.timelineYearMonth())
            return true;
        if (m_timeline.configurationPending())
            return false;
    } else if (m_collections.configurationPending()) {
        return false;
    }
    // Passing the variant narrows the own names to that single version, so a name held by another
    // variant of the same asset is not discounted.
    const auto [folderCounts, ownCounts] = filenameClaims(placement, subfolder, assetId, variant);
    return FilenameClaims<TimelineClaimFolder>::isClaimedBeyond(candidate, folderCounts, ownCounts);
}

// False can also mean "not known yet", so it doesn't prove that the export is missing. Unlike the
// reuse search, a done record counts here even without a file name.
bool RecordStoreRouter::isCollectionVariantDone(const QString& placementId, const QString& assetId,
                                                ExportVariant variant) const
{
    assertMainThread();
    if (!m_collections.isReadyAndFlushed())
        return false;
    const std::optional<ExportVariantRecord> record = collectionVariant(placementId, assetId, variant);
    return record && record->status == ExportStatus::done;
}

std::optional<QString> RecordStoreRouter::configuredDestinationId(const ExportPlacement& placement) const
{
    return isTimeline(placement) ? m_timeline.configuredDestinationId() : m_collections.configuredDestinationId();
}

} // namespace lv
