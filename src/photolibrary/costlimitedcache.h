/*
 * Keeps the entries in a list ordered from most to least recently used, with a hash from key to
 * list position, so lookup, promotion and eviction need no search through the list. List, hash and
 * total cost change together under one mutex. The mutex isn't recursive, so public methods that
 * already hold it call `removeLocked` instead of `remove`.
 */
#pragma once

#include <QHash>

#include <list>
#include <mutex>
#include <optional>

namespace lv {

// A least-recently-used cache bounded by total cost and by entry count; the
// oldest entries go first once either limit is passed. Safe from any thread.
template <class Key, class Value>
class CostLimitedCache {
public:
    CostLimitedCache(qint64 costLimit, qint64 countLimit)
        : m_costLimit(costLimit)
        , m_countLimit(countLimit)
    {
    }

    // A lookup counts as a use.
    std::optional<Value> object(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd())
            return std::nullopt;
        // Splicing moves the node without copying it, and the iterator stored in the index stays
        // valid.
        m_entries.splice(m_entries.begin(), m_entries, *found);
        return (*found)->value;
    }

    bool contains(const Key& key) const
    {
        // Unlike `object`, this leaves the order of use as it is.
        std::lock_guard lock(m_mutex);
        return m_index.contains(key);
    }

    void insert(const Key& key, Value value, qint64 cost)
    {
        std::lock_guard lock(m_mutex);
        // An old entry under the key goes first, so its cost isn't counted twice.
        removeLocked(key);
        m_entries.push_front({key, std::move(value), cost});
        m_index.insert(key, m_entries.begin());
        m_totalCost += cost;
        // With a cost limit of 100 and entries of 60 (oldest) and 30, inserting 50 makes 140 and
        // evicts the 60, leaving 80. Inserting 120 instead evicts both and then the new entry too.
        while (!m_entries.empty()
               && (m_totalCost > m_costLimit || qint64(m_entries.size()) > m_countLimit))
            removeLocked(m_entries.back().key);
    }

    void remove(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        removeLocked(key);
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_index.clear();
        m_totalCost = 0;
    }

    qint64 count() const
    {
        std::lock_guard lock(m_mutex);
        return qint64(m_entries.size());
    }

    qint64 totalCost() const
    {
        std::lock_guard lock(m_mutex);
        return m_totalCost;
    }

private:
    struct Entry {
        Key key;
        Value value;
        qint64 cost = 0;
    };
    using Entries = std::list<Entry>;

    void removeLocked(const Key& key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end())
            return;
        // During eviction `key` refers into the list node itself, so it must not be read once the
        // node is erased; the last step uses the iterator.
        m_totalCost -= (*found)->cost;
        m_entries.erase(*found);
        m_index.erase(found);
    }

    mutable std::mutex m_mutex;
    const qint64 m_costLimit;
    const qint64 m_countLimit;
    Entries m_entries;
    QHash<Key, typename Entries::iterator> m_index;
    qint64 m_totalCost = 0;
};

} // namespace lv
