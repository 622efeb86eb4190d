/*
 * Keeps retry entries in nested hashes, from scope text to asset id to variant name. Removal
 * clears levels that become empty, while merging walks the incoming levels and settles each entry
 * against the one held under the same three keys. The JSON mirrors the nesting, with the keys
 * sorted at each level before insertion.
 */
#include "model/autosyncretrystate.h"

#include "platform/core/json.h"

#include <algorithm>

namespace lv {

namespace {
const QString kEntriesByPlacement = QStringLiteral("entriesByPlacement");

// Two failures of the same series: counts and dates widen, and a timed retry
// waits for the latest date either side or the schedule asks for.
RetryEntry mergedSeries(const RetryEntry& existing, const RetryEntry& incoming)
{
    RetryEntry merged = incoming;
    // Taking the maximum avoids counting shared failures twice: 2 and 3 give 3, and the delay
    // below then follows from 3.
    merged.attemptCount = std::max(existing.attemptCount, incoming.attemptCount);
    merged.firstFailedAt = std::min(existing.firstFailedAt, incoming.firstFailedAt);
    merged.lastFailedAt = std::max(existing.lastFailedAt, incoming.lastFailedAt);
    merged.nextEligibleAt = std::nullopt;
    if (isRetriedOnTimer(merged.category)) {
        Date next = merged.lastFailedAt.addingSeconds(RetryEntry::retryDelay(merged.attemptCount));
        for (const auto& candidate : {existing.nextEligibleAt, incoming.nextEligibleAt}) {
            if (candidate)
                next = std::max(next, *candidate);
        }
        merged.nextEligibleAt = next;
    }
    return merged;
}

RetryEntry mergedEntry(const RetryEntry& existing, const RetryEntry& incoming)
{
    // Returned untouched, since the series merge could move the retry date of an entry that has
    // not changed.
    if (existing == incoming)
        return incoming;
    if (existing.category == incoming.category && existing.errorSignature == incoming.errorSignature)
        return mergedSeries(existing, incoming);
    // With a different category or signature the later failure replaces the other whole; equal
    // dates favour the incoming one.
    return existing.lastFailedAt > incoming.lastFailedAt ? existing : incoming;
}

// The object of a map, its keys inserted in the object's own order: each insertion
// then appends, where the map's order would shift the object for every key.
template <class Value, class Encode>
QJsonObject orderedObject(const QHash<QString, Value>& map, Encode encode)
{
    QStringList keys = map.keys();
    std::sort(keys.begin(), keys.end());
    QJsonObject object;
    for (const QString& key : std::as_const(keys))
        object.insert(key, encode(map.value(key)));
    return object;
}
} // namespace

void AutoSyncRetryState::removeEntry(const AutoSyncRetryScopeKey& scope, const QString& assetId, ExportVariant variant)
{
    // The stored keys are text, so the scope is converted the same way before the lookup.
    const QString scopeText = scope.text();
    auto scopeIt = entriesByPlacement.find(scopeText);
    if (scopeIt == entriesByPlacement.end())
        return;
    auto assetIt = scopeIt->find(assetId);
    if (assetIt == scopeIt->end())
        return;
    assetIt->remove(toRawValue(variant));
    // The asset level is cleared before the scope is tested, because only then can the scope turn
    // out empty. Removing the sole variant of the sole asset thus removes all three levels.
    if (assetIt->isEmpty())
        scopeIt->erase(assetIt);
    if (scopeIt->isEmpty())
        entriesByPlacement.erase(scopeIt);
}

AutoSyncRetryState AutoSyncRetryState::merging(const AutoSyncRetryState& incoming) const
{
    AutoSyncRetryState result = *this;
    for (auto scopeIt = incoming.entriesByPlacement.cbegin(); scopeIt != incoming.entriesByPlacement.cend();
         ++scopeIt) {
        // The index operator creates a missing level, so a scope that incoming holds with nothing
        // under it also appears in the result.
        AssetEntries& assets = result.entriesByPlacement[scopeIt.key()];
        for (auto assetIt = scopeIt->cbegin(); assetIt != scopeIt->cend(); ++assetIt) {
            VariantEntries& variants = assets[assetIt.key()];
            for (auto variantIt = assetIt->cbegin(); variantIt != assetIt->cend(); ++variantIt) {
                const auto existing = variants.constFind(variantIt.key());
                // The value to store is computed before insert runs, so the existing entry is read
                // before the hash changes.
                variants.insert(variantIt.key(),
                                existing == variants.cend() ? variantIt.value()
                                                            : mergedEntry(existing.value(), variantIt.value()));
            }
        }
    }
    return result;
}

QJsonValue AutoSyncRetryState::toJson() const
{
    const auto variants = [](const VariantEntries& entries) {
        return orderedObject(entries, [](const RetryEntry& entry) { return entry.toJson(); });
    };
    // Each level passes the encoder of the level below it to orderedObject, so sorting applies to
    // scopes, assets and variants alike.
    const auto assets = [&](const AssetEntries& entries) { return orderedObject(entries, variants); };
    return QJsonObject{{kEntriesByPlacement, orderedObject(entriesByPlacement, assets)}};
}

AutoSyncRetryState AutoSyncRetryState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    return {json::required<QHash<QString, AssetEntries>>(object, kEntriesByPlacement)};
}

} // namespace lv
