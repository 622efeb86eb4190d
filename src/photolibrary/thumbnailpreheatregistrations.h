#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace lv {

// How many grid windows asked for each preheat key, and the resource that was
// started for it. Not thread-safe: its owner guards it.
template <class Resource>
class ThumbnailPreheatRegistrations {
public:
    struct Entry {
        qint64 count = 1;
        std::optional<Resource> resource;
    };

    // Each key once per call; returns the resources whose keys became registered.
    QList<Resource> registerKeys(const QStringList& keys, const QHash<QString, Resource>& resources)
    {
        QList<Resource> started;
        QSet<QString> seen;
        for (const QString& key : keys) {
            if (!markSeen(seen, key))
                continue;
            const auto found = m_entries.find(key);
            if (found != m_entries.end()) {
                ++found->count;
                continue;
            }
            const auto resource = resources.constFind(key);
            Entry entry;
            if (resource != resources.constEnd()) {
                entry.resource = *resource;
                started.append(*resource);
            }
            m_entries.insert(key, entry);
        }
        return started;
    }

    // Each key once per call; returns the resources whose registration ended.
    QList<Resource> unregisterKeys(const QStringList& keys)
    {
        QList<Resource> stopped;
        QSet<QString> seen;
        for (const QString& key : keys) {
            if (!markSeen(seen, key))
                continue;
            const auto found = m_entries.find(key);
            if (found == m_entries.end())
                continue;
            if (found->count > 1) {
                --found->count;
                continue;
            }
            if (found->resource)
                stopped.append(*found->resource);
            m_entries.erase(found);
        }
        return stopped;
    }

private:
    static bool markSeen(QSet<QString>& seen, const QString& key)
    {
        if (seen.contains(key))
            return false;
        seen.insert(key);
        return true;
    }

    QHash<QString, Entry> m_entries;
};

} // namespace lv
