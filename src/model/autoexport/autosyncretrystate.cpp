/*
 * Keeps failed exports in one list sorted by scope, asset and variant, so that lookups and single
 * edits find their place by binary search. Lists from a caller or from JSON are first sorted and
 * rid of repeated keys, because the searches and the one-pass merge in setAll rely on that order.
 * Empty levels sit in a second sorted list, and normalize drops them once an entry lies below
 * them. Merging folds each incoming entry with the one held under the same key and then stores all
 * results together.
 */
#include "model/autoexport/autosyncretrystate.h"

#include "platform/core/json.h"
#include "platform/core/jsonkeyorder.h"

#include <QJsonObject>

#include <algorithm>

namespace lv {

namespace {
const QString kEntriesByPlacement = QStringLiteral("entriesByPlacement");

// Two failures of the same series: counts and dates widen, and a timed retry
// waits for the latest date either side or the schedule asks for.
RetryEntry mergedSeries(const RetryEntry& existing, const RetryEntry& incoming)
{
    RetryEntry merged = incoming;
    // The larger count, not the sum, so that failures known to both sides are not counted twice: 2
    // and 3 give 3.
    merged.attemptCount = std::max(existing.attemptCount, incoming.attemptCount);
    merged.firstFailedAt = std::min(existing.firstFailedAt, incoming.firstFailedAt);
    merged.lastFailedAt = std::max(existing.lastFailedAt, incoming.lastFailedAt);
    merged.nextEligibleAt = std::nullopt;
    if (isRetriedOnTimer(merged.category)) {
        // The delay is taken from the merged values: with counts 2 and 3 it is the one for three
        // failures, 600 seconds after the later last failure.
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
    // Equal entries skip the recalculation below, so merging a state with itself cannot push a
    // retry date back.
    if (existing == incoming)
        return incoming;
    if (existing.category == incoming.category && existing.errorSignature == incoming.errorSignature)
        return mergedSeries(existing, incoming);
    // Entries with different causes are not mixed: the one that failed later is kept whole, and on
    // a tie the incoming one.
    return existing.lastFailedAt > incoming.lastFailedAt ? existing : incoming;
}

using json::compareKeys;

int compareKeys(const AutoSyncRetryState::Key& a, const AutoSyncRetryState::Key& b)
{
    if (const int scope = compareKeys(a.scope, b.scope))
        return scope;
    if (const int asset = compareKeys(a.assetId, b.assetId))
        return asset;
    return compareKeys(a.variant, b.variant);
}

bool itemLess(const AutoSyncRetryState::Item& a, const AutoSyncRetryState::Item& b)
{
    return compareKeys(a.key, b.key) < 0;
}

bool levelLess(const AutoSyncRetryState::EmptyLevel& a, const AutoSyncRetryState::EmptyLevel& b)
{
    if (const int scope = compareKeys(a.scope, b.scope))
        return scope < 0;
    // Within a scope, the level without an asset id sorts before those with one; two levels
    // without an id count as equal.
    return b.assetId && (!a.assetId || compareKeys(*a.assetId, *b.assetId) < 0);
}

// Sorted, and of equal neighbours only the last kept.
template <class T, class Less>
void sortKeepingLast(QList<T>& list, Less less)
{
    // Input already in order is left alone. Otherwise the sort must be stable: equal keys keep
    // their input order, so the last of a run is the one supplied last.
    if (!std::is_sorted(list.cbegin(), list.cend(), less))
        std::stable_sort(list.begin(), list.end(), less);
    const auto equal = [&less](const T& a, const T& b) { return !less(a, b) && !less(b, a); };
    if (std::adjacent_find(list.cbegin(), list.cend(), equal) == list.cend())
        return;
    QList<T> unique;
    unique.reserve(list.size());
    for (qsizetype at = 0; at < list.size(); ++at) {
        // An element is dropped when its right neighbour has the same key: A1, A2, B becomes A2,
        // B. The comparison comes before the move, so it never reads a moved-from element.
        if (at + 1 == list.size() || !equal(list.at(at), list.at(at + 1)))
            unique.append(std::move(list[at]));
    }
    list = std::move(unique);
}

// Builds the tree form from a walk.
class TreeBuilder {
public:
    void beginLevel(const QString& key)
    {
        m_keys.append(key);
        m_objects.append(QJsonObject());
    }
    void entry(const QString& variant, const RetryEntry& entry) { m_objects.last().insert(variant, entry.toJson()); }
    void endLevel()
    {
        // The finished object has to leave the stack first, so that last() is its parent when it
        // is inserted under its key.
        const QJsonObject done = m_objects.takeLast();
        m_objects.last().insert(m_keys.takeLast(), done);
    }
    // Holds the whole tree only after every level has been closed; an open level has not reached
    // the root yet.
    QJsonObject take() { return m_objects.first(); }

private:
    QList<QString> m_keys;
    // Starts with the root object, which has no key, so this list is always one longer than
    // m_keys.
    QList<QJsonObject> m_objects{QJsonObject()};
};
} // namespace

bool retryKeyLess(const QString& a, const QString& b)
{
    return compareKeys(a, b) < 0;
}

AutoSyncRetryState AutoSyncRetryState::fromItems(QList<Item> items, QList<EmptyLevel> emptyLevels)
{
    AutoSyncRetryState state;
    state.m_items = std::move(items);
    state.m_emptyLevels = std::move(emptyLevels);
    state.normalize();
    return state;
}

void AutoSyncRetryState::normalize()
{
    sortKeepingLast(m_items, itemLess);
    if (m_emptyLevels.isEmpty())
        return;
    sortKeepingLast(m_emptyLevels, levelLess);
    // A level with an entry under it is not empty.
    m_emptyLevels.removeIf([this](const EmptyLevel& level) {
        // Finds the first item not ordered before the level. For a level without an asset id the
        // comparison looks at the scope alone, which lands on the first item of that scope; if the
        // item found lies under the level, the level is removed.
        const auto below = std::lower_bound(m_items.cbegin(), m_items.cend(), level, [](const Item& item, const EmptyLevel& l) {
            if (const int scope = compareKeys(item.key.scope, l.scope))
                return scope < 0;
            return l.assetId && compareKeys(item.key.assetId, *l.assetId) < 0;
        });
        return below != m_items.cend() && below->key.scope == level.scope
            && (!level.assetId || below->key.assetId == *level.assetId);
    });
}

const RetryEntry* AutoSyncRetryState::find(const Key& key) const
{
    // The search needs m_items sorted with unique keys. The pointer returned leads into that list,
    // so it must not be used after the state changes.
    const auto at = std::lower_bound(m_items.cbegin(), m_items.cend(), key,
                                     [](const Item& item, const Key& k) { return compareKeys(item.key, k) < 0; });
    return at != m_items.cend() && at->key == key ? &at->entry : nullptr;
}

void AutoSyncRetryState::set(const Key& key, const RetryEntry& entry)
{
    const auto at = std::lower_bound(m_items.begin(), m_items.end(), key,
                                     [](const Item& item, const Key& k) { return compareKeys(item.key, k) < 0; });
    if (at != m_items.end() && at->key == key)
        at->entry = entry;
    else
        m_items.insert(at, Item{key, entry});
    // The new item may lie under a level recorded as empty, which then has to go.
    if (!m_emptyLevels.isEmpty())
        normalize();
}

void AutoSyncRetryState::setAll(QList<Item> items)
{
    if (items.isEmpty())
        return;
    sortKeepingLast(items, itemLess);
    QList<Item> merged;
    merged.reserve(m_items.size() + items.size());
    auto kept = m_items.cbegin();
    for (Item& item : items) {
        // Both lists are sorted, so one pass merges them: held keys a, c and new keys b, c give a,
        // b and the new c, since the held item with an equal key is skipped.
        while (kept != m_items.cend() && compareKeys(kept->key, item.key) < 0)
            merged.append(*kept++);
        if (kept != m_items.cend() && kept->key == item.key)
            ++kept;
        merged.append(std::move(item));
    }
    std::copy(kept, m_items.cend(), std::back_inserter(merged));
    m_items = std::move(merged);
    if (!m_emptyLevels.isEmpty())
        normalize();
}

void AutoSyncRetryState::removeEntry(const AutoSyncRetryScopeKey& scope, const QString& assetId, ExportVariant variant)
{
    const Key key{scope.text(), assetId, toRawValue(variant)};
    const auto at = std::lower_bound(m_items.cbegin(), m_items.cend(), key,
                                     [](const Item& item, const Key& k) { return compareKeys(item.key, k) < 0; });
    if (at != m_items.cend() && at->key == key)
        m_items.erase(at);
}

AutoSyncRetryState AutoSyncRetryState::withoutItemsAt(const QList<qsizetype>& positions) const
{
    AutoSyncRetryState result;
    result.m_emptyLevels = m_emptyLevels;
    result.m_items.reserve(m_items.size() - positions.size());
    auto skip = positions.cbegin();
    for (qsizetype at = 0; at < m_items.size(); ++at) {
        // Positions must ascend without repeats, because skip moves on only when it is matched; a
        // repeated one would stall it and later positions would be kept. Positions 1 and 3 of five
        // items leave 0, 2 and 4.
        if (skip != positions.cend() && *skip == at)
            ++skip;
        else
            result.m_items.append(m_items.at(at));
    }
    return result;
}

AutoSyncRetryState AutoSyncRetryState::merging(const AutoSyncRetryState& incoming) const
{
    QList<Item> folded;
    folded.reserve(incoming.m_items.size());
    for (const Item& item : incoming.m_items) {
        // Looked up in this state, which stays unchanged during the loop; the folded entries go
        // into a copy afterwards.
        const RetryEntry* existing = find(item.key);
        folded.append({item.key, existing ? mergedEntry(*existing, item.entry) : item.entry});
    }
    AutoSyncRetryState result = *this;
    result.m_emptyLevels.append(incoming.m_emptyLevels);
    result.setAll(std::move(folded));
    // Needed when incoming has empty levels but no items: setAll then returns at once, leaving the
    // appended levels unsorted.
    result.normalize();
    return result;
}

void AutoSyncRetryState::addEmptyLevel(const EmptyLevel& level)
{
    m_emptyLevels.append(level);
    normalize();
}

QJsonValue AutoSyncRetryState::toJson() const
{
    TreeBuilder builder;
    walk(builder);
    return QJsonObject{{kEntriesByPlacement, builder.take()}};
}

AutoSyncRetryState AutoSyncRetryState::fromJson(const QJsonValue& value)
{
    using VariantEntries = QHash<QString, RetryEntry>;
    using AssetEntries = QHash<QString, VariantEntries>;
    const QJsonObject object = json::asObject(value);
    const auto tree = json::required<QHash<QString, AssetEntries>>(object, kEntriesByPlacement);
    QList<Item> items;
    QList<EmptyLevel> levels;
    // A hash has no fixed order, so items and levels are collected as they come and fromItems
    // sorts them.
    for (auto scope = tree.cbegin(); scope != tree.cend(); ++scope) {
        if (scope->isEmpty())
            levels.append({scope.key(), std::nullopt});
        for (auto asset = scope->cbegin(); asset != scope->cend(); ++asset) {
            if (asset->isEmpty())
                levels.append({scope.key(), asset.key()});
            for (auto variant = asset->cbegin(); variant != asset->cend(); ++variant)
                items.append({{scope.key(), asset.key(), variant.key()}, variant.value()});
        }
    }
    return fromItems(std::move(items), std::move(levels));
}

} // namespace lv
