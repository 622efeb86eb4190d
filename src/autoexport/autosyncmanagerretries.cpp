/*
 * Keeps the record of failed versions for each destination and decides from it what automatic runs
 * may try again. Changes follow one path: load the state from memory or file, alter it, save it,
 * publish it through setCurrentRetryState and tell the reducer with RetryStateChanged. A
 * destination whose file could not be read or written stays in m_retryStateRecoveryDestinationIds
 * until a save succeeds, and meanwhile its file is merged with what memory holds. Destination
 * snapshots also arrive here, and a switch loads the new destination's stored state before the
 * reducer hears of the change.
 */
#include "autoexport/autosyncstatestore.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/autosyncmetadatacorruption.h"
#include "autoexport/autosyncrunsummarystore.h"
#include "persistence/autoexport/autosyncclock.h"
#include "platform/core/errorsignature.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "records/recordstorerouter.h"

namespace lv {

namespace {

constexpr auto kFavoritesPlacementId = "collections:favorites";

// A failure continues the earlier series when both category and signature match. After 2 attempts
// the same error gives 3 and keeps firstFailedAt, while another signature starts again at 1 with
// the new failure's date.
RetryEntry nextEntry(const ExportRunFailureDetail& failure, const std::optional<RetryEntry>& previous)
{
    const bool repeats
        = previous && previous->category == failure.category && previous->errorSignature == failure.errorSignature;
    RetryEntry entry;
    entry.category = failure.category;
    entry.errorSignature = failure.errorSignature;
    entry.attemptCount = repeats ? previous->attemptCount + 1 : 1;
    entry.firstFailedAt = repeats ? previous->firstFailedAt : failure.failedAt;
    entry.lastFailedAt = failure.failedAt;
    // Other categories get no date, and an entry without one waits for a release or the user's
    // retry, unless isEligibleForAutoExport lets its category through.
    if (isRetriedOnTimer(failure.category))
        entry.nextEligibleAt = failure.failedAt.addingSeconds(RetryEntry::retryDelay(entry.attemptCount));
    return entry;
}

} // namespace

AutoSyncManager::RetryLoad AutoSyncManager::loadRetryState(const QString& destinationId, bool forceReload)
{
    if (!m_isAttached)
        return {};
    std::optional<AutoSyncRetryState> inMemory;
    // The current destination's state is the published one; for others the reducer's copy is used,
    // if it has one.
    if (currentDestinationId() == destinationId)
        inMemory = m_currentRetryState;
    else if (const auto held = m_reducerState.retryStateByDestination.constFind(destinationId);
             held != m_reducerState.retryStateByDestination.cend())
        inMemory = *held;
    const bool recovering = m_retryStateRecoveryDestinationIds.contains(destinationId);
    // Memory is enough unless a reload is asked for or a recovery is pending, when the file may
    // hold entries that memory lacks.
    if (!forceReload && !recovering && inMemory)
        return {*inMemory, true};
    try {
        const AutoSyncRetryState loaded = m_environment->retryStateStore->load(destinationId);
        return {recovering ? inMemory.value_or(AutoSyncRetryState{}).merging(loaded) : loaded, true};
    } catch (const std::exception& error) {
        m_retryStateRecoveryDestinationIds.insert(destinationId);
        m_log.error("Retry metadata recovery pending: %{private,mask.hash}s [%{public}s]", describeError(error),
                    errorSignature(error));
        // An undecodable file is moved aside by the next write; an unreadable one must not be overwritten.
        return {inMemory.value_or(AutoSyncRetryState{}), dynamic_cast<const AutoSyncMetadataCorruption*>(&error) != nullptr};
    }
}

// Tells the caller whether the state reached the file. Callers that remove entries publish the
// change after a true result, so that an entry is not gone from memory while it is still stored.
bool AutoSyncManager::saveRetryState(const AutoSyncRetryState& state, const QString& destinationId)
{
    if (!m_isAttached)
        return false;
    try {
        m_environment->retryStateStore->save(state, destinationId);
        m_retryStateRecoveryDestinationIds.remove(destinationId);
        return true;
    } catch (const std::exception& error) {
        m_retryStateRecoveryDestinationIds.insert(destinationId);
        m_log.error("Retry metadata save failed: %{private,mask.hash}s [%{public}s]", describeError(error),
                    errorSignature(error));
        return false;
    }
}

void AutoSyncManager::recoverRetryState(const QString& destinationId)
{
    const RetryLoad load = loadRetryState(destinationId, true);
    // A file that could not be read is left as it is and stays marked for recovery, but what
    // memory holds is still published.
    if (load.usable)
        saveRetryState(load.state, destinationId);
    if (currentDestinationId() == destinationId)
        setCurrentRetryState(load.state);
    dispatch(AutoSyncEvent::RetryStateChanged{destinationId, load.state});
}

void AutoSyncManager::recordRetryFailures(const QList<ExportRunFailureDetail>& failures, const QString& destinationId)
{
    const bool isCurrent = currentDestinationId() == destinationId;
    RetryLoad load = loadRetryState(destinationId, false);
    // A version failing twice in one list follows its first failure here.
    QHash<AutoSyncRetryState::Key, qsizetype> recorded;
    QList<AutoSyncRetryState::Item> items;
    items.reserve(failures.size());
    for (const ExportRunFailureDetail& failure : failures) {
        // Scope, asset and variant together identify a version, so the same photo failing in two
        // albums has two entries.
        AutoSyncRetryState::Key key{AutoSyncRetryScopeKey::forPlacement(failure.placement).text(), failure.assetId,
                                    toRawValue(failure.variant)};
        const auto earlier = recorded.constFind(key);
        // The earlier entry is copied before the lists change. With nothing stored, a version
        // failing twice here with the same error gets attempt counts 1 and then 2, in a single
        // item.
        const RetryEntry* previous = earlier != recorded.cend() ? &items.at(*earlier).entry : load.state.find(key);
        RetryEntry entry = nextEntry(failure, previous ? std::optional(*previous) : std::nullopt);
        if (earlier != recorded.cend()) {
            items[*earlier].entry = std::move(entry);
            continue;
        }
        recorded.insert(key, items.size());
        items.append({std::move(key), std::move(entry)});
    }
    // Applied in one go after the loop, so the lookups above see the state as it was before this
    // list.
    load.state.setAll(std::move(items));
    if (load.usable)
        saveRetryState(load.state, destinationId);
    // Failures count even when they could not be saved, otherwise the version would be tried again
    // at once.
    if (isCurrent)
        setCurrentRetryState(load.state);
    dispatch(AutoSyncEvent::RetryStateChanged{destinationId, load.state});
}

void AutoSyncManager::pruneDoneRetryEntries(const QString& destinationId)
{
    // isVersionDone takes no destination, so entries of another one cannot be checked.
    if (currentDestinationId() != destinationId)
        return;
    const RetryLoad load = loadRetryState(destinationId, false);
    if (!load.usable)
        return;
    // Found first and removed afterwards, so that an unchanged state is never copied.
    QList<qsizetype> done;
    const QString* scopeText = nullptr;
    std::optional<AutoSyncRetryScopeKey> scope;
    const QList<AutoSyncRetryState::Item>& items = load.state.items();
    for (qsizetype at = 0; at < items.size(); ++at) {
        const AutoSyncRetryState::Key& key = items.at(at).key;
        // Neighbouring items often share a scope, so its text is parsed again only when it
        // changes: scopes A, A, B are parsed twice. The pointer stays valid because load is const.
        if (!scopeText || *scopeText != key.scope) {
            scopeText = &key.scope;
            scope = AutoSyncReducer::retryScopeKey(key.scope);
        }
        // An entry whose scope or variant cannot be read is kept, since nothing shows that it is
        // done.
        if (!scope)
            continue;
        const auto variant = fromRawValue(std::type_identity<ExportVariant>(), key.variant);
        if (variant && isVersionDone(*scope, key.assetId, *variant))
            done.append(at);
    }
    if (done.isEmpty())
        return;
    const AutoSyncRetryState pruned = load.state.withoutItemsAt(done);
    if (!saveRetryState(pruned, destinationId))
        return;
    setCurrentRetryState(pruned);
    dispatch(AutoSyncEvent::RetryStateChanged{destinationId, pruned});
}

bool AutoSyncManager::isVersionDone(const AutoSyncRetryScopeKey& scope, const QString& assetId,
                                    ExportVariant variant) const
{
    // False means not known to be done, which keeps the retry entry.
    if (!m_environment->records)
        return false;
    const RecordStoreRouter& records = *m_environment->records;
    switch (scope.kind) {
    case AutoSyncRetryScopeKey::Kind::favorites:
        return records.isCollectionVariantDone(QString::fromLatin1(kFavoritesPlacementId), assetId, variant);
    case AutoSyncRetryScopeKey::Kind::album:
    case AutoSyncRetryScopeKey::Kind::sharedAlbum:
        return records.isCollectionVariantDone(scope.placementId, assetId, variant);
    case AutoSyncRetryScopeKey::Kind::timeline:
        break;
    }
    // The timeline's record counts only once every write of it has reached the disk.
    const ExportRecordStore& timeline = records.timelineStore();
    const auto& file = timeline.recordFile();
    // A store that is not ready, is still being configured or has unflushed writes proves nothing
    // yet. The entry stays and can be pruned later.
    if (timeline.state() != RecordStoreState::ready || timeline.configurationPending() || !file
        || file->submittedRevision() != file->flushedRevision())
        return false;
    const auto record = timeline.storedRecords().constFind(assetId);
    if (record == timeline.storedRecords().cend())
        return false;
    const auto recorded = record->variants.constFind(variant);
    return recorded != record->variants.cend() && recorded->status == ExportStatus::done;
}

bool AutoSyncManager::isEligibleForAutoExport(const QString& assetId, const ExportPlacement& placement,
                                              ExportVariant variant, Date now) const
{
    const RetryEntry* entry
        = m_currentRetryState.find({AutoSyncRetryScopeKey::forPlacement(placement).text(), assetId, toRawValue(variant)});
    // A version that has not failed is free to run.
    if (!entry)
        return true;
    // Without a date, a version that failed because the destination was unavailable may run, while
    // the others are held back. With a date, it may run from that very moment on.
    if (!entry->nextEligibleAt)
        return entry->category == AutoSyncFailureCategory::destinationUnavailable;
    return *entry->nextEligibleAt <= now;
}

void AutoSyncManager::updateRetryEntry(const QString& assetId, const AutoSyncRetryScopeKey& scope,
                                       ExportVariant variant, const std::optional<QString>& destinationId,
                                       const std::optional<RetryEntry>& entry)
{
    const std::optional<QString> current = currentDestinationId();
    // No destination id stands for the current one. A list shown for another destination must not
    // change this one's entries.
    if (!current || (destinationId && destinationId != current))
        return;
    RetryLoad load = loadRetryState(*current, false);
    if (!load.usable)
        return;
    // If the version failed again after the list was shown, the stored entry differs and the
    // request is dropped. Without an entry to compare, whatever is stored is removed.
    if (entry) {
        const RetryEntry* stored = load.state.find({scope.text(), assetId, toRawValue(variant)});
        if (!stored || *stored != *entry)
            return;
    }
    load.state.removeEntry(scope, assetId, variant);
    if (!saveRetryState(load.state, *current))
        return;
    // The entry is gone from the published state, which the export gate reads, and from the
    // reducer's before the run is asked for; in another order the run could still skip this
    // version.
    setCurrentRetryState(load.state);
    dispatch(AutoSyncEvent::RetryStateChanged{*current, load.state});
    dispatch(AutoSyncEvent::RunNowRequested{});
}

void AutoSyncManager::releaseDestinationWaits(const QList<AutoSyncFailureCategory>& categories)
{
    const std::optional<QString> current = currentDestinationId();
    if (!m_isAttached || !current)
        return;
    RetryLoad load = loadRetryState(*current, false);
    if (!load.usable)
        return;
    QList<qsizetype> released;
    for (qsizetype position = 0; position < load.state.items().size(); ++position) {
        const RetryEntry& entry = load.state.items().at(position).entry;
        // Entries with a date have a retry of their own coming and are left to it. Of two
        // destinationNoSpace entries, one dated and one not, the undated one is released.
        if (!entry.nextEligibleAt && categories.contains(entry.category))
            released.append(position);
    }
    // Besides saving a write, this ends a loop: runFanOutFinished calls here after a successful
    // fan-out, and asking for a run each time would start one after another.
    if (released.isEmpty())
        return;
    const AutoSyncRetryState state = load.state.withoutItemsAt(released);
    if (!saveRetryState(state, *current))
        return;
    m_log.info("Destination usable again; retrying %ld versions that waited for it", qint64(released.size()));
    setCurrentRetryState(state);
    dispatch(AutoSyncEvent::RetryStateChanged{*current, state});
    dispatch(AutoSyncEvent::RunNowRequested{});
}

void AutoSyncManager::handleDestinationSnapshot(const DestinationSnapshot& snapshot)
{
    if (!m_isAttached)
        return;
    const std::optional<QString> newId = snapshot.stableId;
    const std::optional<QString> oldId = currentDestinationId();
    // The same destination reported again keeps its timers and its run; it is just a chance to
    // finish a pending recovery.
    if (newId && newId == oldId) {
        if (m_retryStateRecoveryDestinationIds.contains(*newId))
            recoverRetryState(*newId);
    } else {
        // The run belongs to the old destination, so it ends before any state of the new one is
        // loaded. With no destination before or after there is nothing to stop.
        if (newId || oldId) {
            m_retryTimerDeferredDestinationId.reset();
            cancelRunFanOut();
        }
        if (newId) {
            switchToDestination(*newId);
        } else {
            setLastRunSummary(std::nullopt);
            setCurrentRetryState({});
        }
    }
    // Comes last, after the events that carry the new destination's dirty and retry state. Until
    // the reducer handles it, currentDestinationId() still names the old destination.
    dispatch(AutoSyncEvent::DestinationChanged{snapshot});
}

void AutoSyncManager::switchToDestination(const QString& destinationId)
{
    loadDirtyStateOnSwitch(destinationId);
    setLastRunSummary(m_environment->runSummaryStore->load(destinationId));
    // The file is read even if memory has a copy. If a recovery is pending the two are merged, and
    // the result is written back below.
    const RetryLoad load = loadRetryState(destinationId, true);
    if (load.usable && m_retryStateRecoveryDestinationIds.contains(destinationId))
        saveRetryState(load.state, destinationId);
    setCurrentRetryState(load.state);
    dispatch(AutoSyncEvent::RetryStateChanged{destinationId, load.state});
}

void AutoSyncManager::loadDirtyStateOnSwitch(const QString& destinationId)
{
    // The last load or save failed, so the reducer's copy is kept instead of reading the file.
    if (m_failedDirtyStateDestinationIds.contains(destinationId))
        return;
    AutoSyncDirtyState dirty;
    try {
        dirty = m_environment->dirtyStateStore->load(destinationId);
    } catch (const std::exception& error) {
        // Unknown pending work: every scope is looked at again.
        dirty = m_reducerState.dirtyStateByDestination.value(destinationId);
        for (const AutoExportLibraryScope scope : allAutoExportLibraryScopes()) {
            // Just the reconciliation flag is raised; what else memory knows about the scope is
            // kept.
            ScopeDirtyState entry = dirty.state(scope);
            entry.pendingFullReconciliation = true;
            dirty.setState(entry, scope);
        }
        dirty.lastUpdatedAt = m_environment->clock->now();
        m_failedDirtyStateDestinationIds.insert(destinationId);
        m_log.error("Dirty metadata could not be loaded; retaining full reconciliation: %{private,mask.hash}s "
                    "[%{public}s]",
                    describeError(error), errorSignature(error));
    }
    dispatch(AutoSyncEvent::DestinationDirtyStateLoaded{destinationId, dirty});
    // True here when the load above failed. Writing the rebuilt state clears the mark if it
    // succeeds, otherwise startRun tries again.
    if (m_failedDirtyStateDestinationIds.contains(destinationId))
        persistDirtyState(dirty, destinationId);
}

} // namespace lv
