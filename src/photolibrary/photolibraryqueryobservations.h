#pragma once

#include "model/library/photolibraryquery.h"
#include "platform/async/mainthread.h"

#include <QHash>
#include <QUuid>

namespace lv {

// The library queries that views show, each with the snapshot of its last
// accepted fetch, which every library change advances. Main thread only.
template <class Snapshot>
class PhotoLibraryQueryObservations {
public:
    // Handed to one fetch of an observed query; only the latest ticket of a query may store.
    struct Ticket {
        PhotoLibraryQuery query;
        qint64 revision = 0;
        QUuid owner;

        friend bool operator==(const Ticket&, const Ticket&) = default;
    };

    void retainQueryObservation(const PhotoLibraryQuery& query)
    {
        assertMainThread();
        ++m_consumers[query];
    }

    void releaseQueryObservation(const PhotoLibraryQuery& query)
    {
        assertMainThread();
        const auto found = m_consumers.find(query);
        if (found == m_consumers.end())
            return;
        if (*found >= 2) {
            --*found;
            return;
        }
        m_consumers.erase(found);
        m_owners.remove(query);
        m_snapshots.remove(query);
    }

    bool isObserved(const PhotoLibraryQuery& query) const { return m_consumers.contains(query); }

    // Absent when nobody observes the query: its fetch keeps no snapshot.
    std::optional<Ticket> ticket(const PhotoLibraryQuery& query, qint64 revision)
    {
        assertMainThread();
        if (!m_consumers.contains(query))
            return std::nullopt;
        const QUuid owner = QUuid::createUuid();
        m_owners.insert(query, owner);
        return Ticket{query, revision, owner};
    }

    // Refused when the library changed since the ticket, a later ticket was
    // taken, or the last view left meanwhile.
    bool storeSnapshot(const Snapshot& snapshot, const Ticket& ticket, qint64 currentRevision)
    {
        assertMainThread();
        if (currentRevision != ticket.revision || m_owners.value(ticket.query) != ticket.owner
            || !m_consumers.contains(ticket.query))
            return false;
        m_snapshots.insert(ticket.query, snapshot);
        return true;
    }

    std::optional<Snapshot> snapshot(const PhotoLibraryQuery& query) const
    {
        const auto found = m_snapshots.constFind(query);
        return found == m_snapshots.constEnd() ? std::nullopt : std::optional<Snapshot>(*found);
    }

    // Per query with a snapshot: whether the change touched it (true) or certainly
    // not (false). Queries without a snapshot are missing: they may have changed.
    // `queryChanged(snapshot, change)` (found by argument lookup) gives the new
    // snapshot and whether the query changed.
    template <class Change>
    QHash<PhotoLibraryQuery, bool> applyChanges(const Change& change)
    {
        assertMainThread();
        QHash<PhotoLibraryQuery, bool> result;
        for (auto it = m_snapshots.begin(); it != m_snapshots.end(); ++it) {
            auto [next, changed] = queryChanged(it.value(), change);
            it.value() = std::move(next);
            result.insert(it.key(), changed);
        }
        return result;
    }

private:
    QHash<PhotoLibraryQuery, qint64> m_consumers;
    QHash<PhotoLibraryQuery, QUuid> m_owners;
    QHash<PhotoLibraryQuery, Snapshot> m_snapshots;
};

} // namespace lv
