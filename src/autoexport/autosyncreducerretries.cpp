/*
 * Works out which failed exports wait for a timed retry, when the next one is due, and which have
 * come due. One walk, forEachOutstanding, applies the rules for what counts as outstanding; the
 * date scan, the listing and the consuming step all go through it. Consuming copies due entries
 * into the state's consumed set and leaves the retry state as it is, so an entry counts again once
 * it differs from its consumed copy. The earliest date is kept in a per-thread memo, which
 * consumeDueRetryEntries refills itself so that a following rescheduleRetryTimer can skip the
 * scan.
 */
#include "autoexport/autosyncreducer.h"

#include "model/autoexport/autosyncfailurecategory.h"

namespace lv {

namespace {

const QString kAlbumPrefix = QStringLiteral("album:");
const QString kSharedAlbumPrefix = QStringLiteral("shared-album:");

// The scope key of a retry-state key, when that scope is selected.
std::optional<AutoSyncRetryScopeKey> selectedScopeKey(const QString& key, const AutoExportScopeSelection& selection)
{
    std::optional<AutoSyncRetryScopeKey> scope = AutoSyncReducer::retryScopeKey(key);
    if (!scope)
        return std::nullopt;
    switch (scope->kind) {
    case AutoSyncRetryScopeKey::Kind::timeline:
        return selection.timeline ? scope : std::nullopt;
    case AutoSyncRetryScopeKey::Kind::favorites:
        return selection.favorites ? scope : std::nullopt;
    case AutoSyncRetryScopeKey::Kind::album:
        return selection.albums ? scope : std::nullopt;
    case AutoSyncRetryScopeKey::Kind::sharedAlbum:
        return selection.sharedAlbums ? scope : std::nullopt;
    }
    return std::nullopt;
}

// Calls visit(scope, assetId, variant, entry) for every outstanding entry that
// `wanted` accepts; `wanted` sees the entry before its key is read, which spares a
// scan the memory of keys it does not need.
template <class Wanted, class Visit>
void forEachOutstanding(const AutoSyncReducer::State& state, Wanted&& wanted, Visit&& visit)
{
    if (!state.enabled || !state.destination.stableId)
        return;
    const auto retryState = state.retryStateByDestination.constFind(*state.destination.stableId);
    if (retryState == state.retryStateByDestination.cend())
        return;
    const auto& consumed = state.consumedRetryEntries;
    // Points at the scope text of the last item that needed its scope read, so a run of items with
    // the same scope parses it once. The pointer goes into the state's own items, so `visit` must
    // not change the retry state during the walk.
    const QString* scopeText = nullptr;
    std::optional<AutoSyncRetryScopeKey> scope;
    for (const AutoSyncRetryState::Item& item : retryState->items()) {
        const RetryEntry& entry = item.entry;
        // The date is tested before `wanted` is called, which lets `wanted` and `visit`
        // dereference nextEligibleAt unchecked.
        if (!entry.nextEligibleAt || !isRetriedOnTimer(entry.category) || !wanted(entry))
            continue;
        if (!scopeText || *scopeText != item.key.scope) {
            scopeText = &item.key.scope;
            scope = selectedScopeKey(item.key.scope, state.scopeSelection);
        }
        if (!scope)
            continue;
        const auto exportVariant = fromRawValue(std::type_identity<ExportVariant>(), item.key.variant);
        if (!exportVariant)
            continue;
        // A consumed entry is skipped only while it equals the stored one. If a new failure
        // changes, say, the attempt count from 1 to 2, the two differ and the position is
        // outstanding again.
        if (!consumed.isEmpty()) {
            const auto spent = consumed.constFind({*scope, item.key.assetId, *exportVariant});
            if (spent != consumed.cend() && *spent == entry)
                continue;
        }
        visit(*scope, item.key.assetId, *exportVariant, entry);
    }
}

const auto everyEntry = [](const RetryEntry&) { return true; };

std::optional<Date> scanEarliest(const AutoSyncReducer::State& state)
{
    // `wanted` lets through only dates before the best so far, so the visitor can assign without
    // comparing. With dates 30, 10, 20 it takes 30, then 10, and rejects 20 before its key is
    // read. An early entry whose scope is not selected never reaches the visitor and leaves the
    // result alone.
    std::optional<Date> earliest;
    forEachOutstanding(
        state, [&](const RetryEntry& entry) { return !earliest || *entry.nextEligibleAt < *earliest; },
        [&](const auto&, const QString&, ExportVariant, const RetryEntry& entry) { earliest = entry.nextEligibleAt; });
    return earliest;
}

// The earliest outstanding date of the inputs seen last. Most events change none of
// them, and a scan of a large retry state is costly. The memo holds its inputs, so
// shared data is the same data: a match can never be stale.
struct EarliestMemo {
    AutoSyncRetryState retryState;
    QHash<AutoSyncReducer::RetryPosition, RetryEntry> consumed;
    AutoExportScopeSelection selection;
    std::optional<Date> earliest;
    bool valid = false;
};

EarliestMemo& earliestMemo()
{
    // Each thread has its own memo, so no lock is needed.
    thread_local EarliestMemo memo;
    return memo;
}

AutoSyncRetryState currentRetryState(const AutoSyncReducer::State& state)
{
    // Both callers have a destination id by the time they get here: one returns early without it,
    // the other has found due entries.
    return state.retryStateByDestination.value(state.destination.stableId.value_or(QString()));
}

std::optional<Date> earliestOutstanding(const AutoSyncReducer::State& state)
{
    if (!state.enabled || !state.destination.stableId)
        return std::nullopt;
    const AutoSyncRetryState retryState = currentRetryState(state);
    EarliestMemo& memo = earliestMemo();
    // Compares by shared storage, not by content, so a hit costs no walk. Equal data built
    // separately just misses and is scanned again. `enabled` needs no place in the memo because it
    // is tested above on each call, and the destination matters only through its retry state.
    const bool known = memo.valid && memo.retryState.isSharedWith(retryState)
        && memo.consumed.isSharedWith(state.consumedRetryEntries) && memo.selection == state.scopeSelection;
    if (!known)
        memo = {retryState, state.consumedRetryEntries, state.scopeSelection, scanEarliest(state), true};
    return memo.earliest;
}

} // namespace

std::optional<AutoSyncRetryScopeKey> AutoSyncReducer::retryScopeKey(const QString& key)
{
    if (key == QLatin1String("timeline"))
        return AutoSyncRetryScopeKey::timeline();
    if (key == QLatin1String("favorites"))
        return AutoSyncRetryScopeKey::favorites();
    // The id is all that follows the prefix: "shared-album:42" gives a shared album with id "42".
    // A bare prefix with no id is no scope, and its entries are then left out of the walk.
    if (key.startsWith(kSharedAlbumPrefix) && key.size() > kSharedAlbumPrefix.size())
        return AutoSyncRetryScopeKey::sharedAlbum(key.mid(kSharedAlbumPrefix.size()));
    if (key.startsWith(kAlbumPrefix) && key.size() > kAlbumPrefix.size())
        return AutoSyncRetryScopeKey::album(key.mid(kAlbumPrefix.size()));
    return std::nullopt;
}

QList<AutoSyncReducer::OutstandingEntry> AutoSyncReducer::outstandingRetryEntries(const State& state)
{
    QList<OutstandingEntry> entries;
    forEachOutstanding(state, everyEntry,
                       [&](const AutoSyncRetryScopeKey& scope, const QString& assetId, ExportVariant variant,
                           const RetryEntry& entry) { entries.append({{scope, assetId, variant}, entry}); });
    return entries;
}

void AutoSyncReducer::rescheduleRetryTimer(State& state, const State& incoming, Effects& effects)
{
    const std::optional<Date> earliest = earliestOutstanding(state);
    // An unchanged date adds no effect, so calling this after an event that touches no retry input
    // is harmless.
    if (earliest == state.retryTimerFireAt)
        return;
    state.retryTimerFireAt = earliest;
    if (earliest)
        effects.append(AutoSyncEffect::ScheduleRetryTimer{*earliest});
    else if (incoming.retryTimerFireAt)
        effects.append(AutoSyncEffect::CancelRetryTimer{});
}

bool AutoSyncReducer::consumeDueRetryEntries(State& state, Date now)
{
    // Due entries are gathered first and inserted after the walk, because the walk looks positions
    // up in the very hash that the inserts change. An entry dated exactly `now` is due: with now
    // 100 and dates 90, 100, 130, 120 the first two are consumed and earliestLater ends at 120.
    QList<OutstandingEntry> due;
    std::optional<Date> earliestLater;
    forEachOutstanding(state, everyEntry, [&](const AutoSyncRetryScopeKey& scope, const QString& assetId,
                                              ExportVariant variant, const RetryEntry& entry) {
        if (*entry.nextEligibleAt <= now)
            due.append({{scope, assetId, variant}, entry});
        else if (!earliestLater || *entry.nextEligibleAt < *earliestLater)
            earliestLater = entry.nextEligibleAt;
    });
    if (due.isEmpty())
        return false;
    const AutoSyncRetryState retryState = currentRetryState(state);
    auto& consumed = state.consumedRetryEntries;
    consumed.reserve(consumed.size() + due.size());
    // Inserting replaces an older consumed entry at the same position, so a position holds one
    // entry at most. The memo must be filled after this loop, since it has to share the finished
    // hash with the state to be recognised.
    for (auto& [position, entry] : due)
        consumed.insert(std::move(position), std::move(entry));
    // What stays outstanding is what was not due: the next scan is already done.
    earliestMemo() = {retryState, consumed, state.scopeSelection, earliestLater, true};
    return true;
}

bool AutoSyncReducer::isRetryEntryCurrent(const RetryPosition& position, const RetryEntry& entry,
                                          const AutoSyncRetryState& retryState)
{
    // The position is turned back into the text key of the retry state. The whole entry is
    // compared, so a position that has failed again since, or has been removed, is no longer
    // current.
    const RetryEntry* stored = retryState.find({position.scope.text(), position.assetId, toRawValue(position.variant)});
    return stored && *stored == entry;
}

} // namespace lv
