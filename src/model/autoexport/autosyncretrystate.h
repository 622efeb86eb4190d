#pragma once

#include "model/autoexport/autosyncretryscopekey.h"
#include "model/autoexport/retryentry.h"
#include "model/records/exportvariant.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace lv {

// Retry entries of one destination, keyed by scope-key text, asset local identifier
// and variant raw value. One flat list kept in the stored file's key order: a save
// writes it as it stands, and a scan or a prune walks it without nested maps.
class AutoSyncRetryState {
public:
    struct Key {
        QString scope;
        QString assetId;
        QString variant;

        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Item {
        Key key;
        RetryEntry entry;

        friend bool operator==(const Item&, const Item&) = default;
    };
    // A level the file holds with nothing under it: a scope key alone, or a scope key
    // and an asset id. Kept so that such a file is written back as it was read.
    struct EmptyLevel {
        QString scope;
        std::optional<QString> assetId;

        friend bool operator==(const EmptyLevel&, const EmptyLevel&) = default;
    };

    static AutoSyncRetryState empty() { return {}; }
    // Items and levels in any order; of two items with one key the later is kept.
    static AutoSyncRetryState fromItems(QList<Item> items, QList<EmptyLevel> emptyLevels = {});

    const QList<Item>& items() const { return m_items; }
    const QList<EmptyLevel>& emptyLevels() const { return m_emptyLevels; }
    bool isEmpty() const { return m_items.isEmpty(); }
    qsizetype size() const { return m_items.size(); }
    bool isSharedWith(const AutoSyncRetryState& other) const { return m_items.isSharedWith(other.m_items); }

    const RetryEntry* find(const Key& key) const;
    // Inserts or replaces the entry at key, in order.
    void set(const Key& key, const RetryEntry& entry);
    // Every item set at once; of two items with one key the later is kept.
    void setAll(QList<Item> items);
    // Drops map levels that become empty.
    void removeEntry(const AutoSyncRetryScopeKey& scope, const QString& assetId, ExportVariant variant);
    // This state without the items at those positions of items(), ascending.
    AutoSyncRetryState withoutItemsAt(const QList<qsizetype>& positions) const;
    // This state with every entry of incoming folded in; used when a state read
    // from disk meets the one kept in memory meanwhile.
    AutoSyncRetryState merging(const AutoSyncRetryState& incoming) const;
    // Adds an empty level, as a file with one would be read.
    void addEmptyLevel(const EmptyLevel& level);

    // Calls visitor.beginLevel(key), visitor.entry(variant, entry) and visitor.endLevel()
    // for the stored tree ("entriesByPlacement" and below), keys in the file's order.
    template <class Visitor>
    void walk(Visitor& visitor) const;

    QJsonValue toJson() const;
    static AutoSyncRetryState fromJson(const QJsonValue& value);

    friend bool operator==(const AutoSyncRetryState&, const AutoSyncRetryState&) = default;

private:
    void normalize();

    QList<Item> m_items;
    QList<EmptyLevel> m_emptyLevels;
};

inline size_t qHash(const AutoSyncRetryState::Key& key, size_t seed = 0)
{
    return qHashMulti(seed, key.scope, key.assetId, key.variant);
}

// The stored file's key order: UTF-16 units compared as the scalar values they encode.
bool retryKeyLess(const QString& a, const QString& b);

template <class Visitor>
void AutoSyncRetryState::walk(Visitor& visitor) const
{
    const QString* openScope = nullptr;
    const QString* openAsset = nullptr;
    const auto closeAsset = [&] {
        if (openAsset)
            visitor.endLevel();
        openAsset = nullptr;
    };
    const auto closeScope = [&] {
        closeAsset();
        if (openScope)
            visitor.endLevel();
        openScope = nullptr;
    };
    const auto openTo = [&](const QString& scope, const QString* asset) {
        if (!openScope || *openScope != scope) {
            closeScope();
            visitor.beginLevel(scope);
            openScope = &scope;
        }
        if (asset && (!openAsset || *openAsset != *asset)) {
            closeAsset();
            visitor.beginLevel(*asset);
            openAsset = asset;
        }
    };
    const auto levelFirst = [](const EmptyLevel& level, const Key& key) {
        if (level.scope != key.scope)
            return retryKeyLess(level.scope, key.scope);
        return !level.assetId || retryKeyLess(*level.assetId, key.assetId);
    };
    auto level = m_emptyLevels.cbegin();
    const auto emitLevel = [&] {
        openTo(level->scope, level->assetId ? &*level->assetId : nullptr);
        if (level->assetId)
            closeAsset();
        else
            closeScope();
        ++level;
    };
    for (const Item& item : m_items) {
        while (level != m_emptyLevels.cend() && levelFirst(*level, item.key))
            emitLevel();
        openTo(item.key.scope, &item.key.assetId);
        visitor.entry(item.key.variant, item.entry);
    }
    while (level != m_emptyLevels.cend())
        emitLevel();
    closeScope();
}

} // namespace lv
