#include "autoexport/autosyncreducer.h"

#include "model/autosyncfailurecategory.h"

namespace lv {

namespace {

const QString kAlbumPrefix = QStringLiteral("album:");
const QString kSharedAlbumPrefix = QStringLiteral("shared-album:");

// The scope key of a retry-state key, when that scope is selected.
std::optional<AutoSyncRetryScopeKey> selectedScopeKey(const QString& key, const AutoExportScopeSelection& selection)
{
    if (key == QLatin1String("timeline"))
        return selection.timeline ? std::optional(AutoSyncRetryScopeKey::timeline()) : std::nullopt;
    if (key == QLatin1String("favorites"))
        return selection.favorites ? std::optional(AutoSyncRetryScopeKey::favorites()) : std::nullopt;
    if (key.startsWith(kSharedAlbumPrefix) && key.size() > kSharedAlbumPrefix.size())
        return selection.sharedAlbums
            ? std::optional(AutoSyncRetryScopeKey::sharedAlbum(key.mid(kSharedAlbumPrefix.size())))
            : std::nullopt;
    if (key.startsWith(kAlbumPrefix) && key.size() > kAlbumPrefix.size())
        return selection.albums ? std::optional(AutoSyncRetryScopeKey::album(key.mid(kAlbumPrefix.size())))
                                : std::nullopt;
    return std::nullopt;
}

// Calls visit(position, entry) for every outstanding entry.
template <class Visit>
void forEachOutstanding(const AutoSyncReducer::State& state, Visit&& visit)
{
    if (!state.enabled || !state.destination.stableId)
        return;
    const auto retryState = state.retryStateByDestination.constFind(*state.destination.stableId);
    if (retryState == state.retryStateByDestination.cend())
        return;
    const auto& consumed = state.consumedRetryEntries;
    for (auto key = retryState->entriesByPlacement.cbegin(); key != retryState->entriesByPlacement.cend(); ++key) {
        const auto scope = selectedScopeKey(key.key(), state.scopeSelection);
        if (!scope)
            continue;
        for (auto asset = key->cbegin(); asset != key->cend(); ++asset) {
            for (auto variant = asset->cbegin(); variant != asset->cend(); ++variant) {
                const RetryEntry& entry = variant.value();
                if (!entry.nextEligibleAt || !isRetriedOnTimer(entry.category))
                    continue;
                const auto exportVariant = fromRawValue(std::type_identity<ExportVariant>(), variant.key());
                if (!exportVariant)
                    continue;
                AutoSyncReducer::RetryPosition position{*scope, asset.key(), *exportVariant};
                if (!consumed.isEmpty()) {
                    const auto spent = consumed.constFind(position);
                    if (spent != consumed.cend() && *spent == entry)
                        continue;
                }
                visit(std::move(position), entry);
            }
        }
    }
}

} // namespace

QList<AutoSyncReducer::OutstandingEntry> AutoSyncReducer::outstandingRetryEntries(const State& state)
{
    QList<OutstandingEntry> entries;
    forEachOutstanding(state, [&](RetryPosition&& position, const RetryEntry& entry) {
        entries.append({std::move(position), entry});
    });
    return entries;
}

void AutoSyncReducer::rescheduleRetryTimer(State& state, const State& incoming, Effects& effects)
{
    std::optional<Date> earliest;
    forEachOutstanding(state, [&](RetryPosition&&, const RetryEntry& entry) {
        if (!earliest || *entry.nextEligibleAt < *earliest)
            earliest = entry.nextEligibleAt;
    });
    if (earliest == state.retryTimerFireAt)
        return;
    state.retryTimerFireAt = earliest;
    if (earliest)
        effects.append(AutoSyncEffect::ScheduleRetryTimer{*earliest});
    else if (incoming.retryTimerFireAt)
        effects.append(AutoSyncEffect::CancelRetryTimer{});
}

bool AutoSyncReducer::isRetryEntryCurrent(const RetryPosition& position, const RetryEntry& entry,
                                          const AutoSyncRetryState& retryState)
{
    const auto key = retryState.entriesByPlacement.constFind(position.scope.text());
    if (key == retryState.entriesByPlacement.cend())
        return false;
    const auto asset = key->constFind(position.assetId);
    if (asset == key->cend())
        return false;
    const auto stored = asset->constFind(toRawValue(position.variant));
    return stored != asset->cend() && *stored == entry;
}

} // namespace lv
