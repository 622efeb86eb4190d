/*
 * Merges four observables into one stream of destination snapshots for each subscriber. Each
 * source writes its latest value into a shared state, which builds a snapshot once all four have
 * delivered and passes it on if it differs from the last one. The returned subscription owns that
 * state; the sources' callbacks hold it weakly.
 */
#include "destination/destinationsnapshotadapter.h"

#include <array>
#include <memory>

namespace lv {

namespace {

// The latest value of each source for one subscriber; nothing is delivered until every source has delivered.
struct Combined {
    std::optional<DestinationIdentity> identity;
    std::optional<bool> isAvailable;
    // The outer optional tells whether the source has delivered, the inner one whether there is a
    // conflict, so "delivered, no conflict" is a set outer around an empty inner.
    std::optional<std::optional<MigrationConflictState>> migrationConflict;
    std::optional<DestinationSafetyVerdict> verdict;
    std::optional<DestinationSnapshot> delivered;
    AutoSyncDestinationProviding::Handler handler;

    void deliver()
    {
        if (!identity || !isAvailable || !migrationConflict || !verdict)
            return;
        DestinationSnapshot snapshot{identity->stableId, identity->fingerprint, *isAvailable,
                                     DestinationSnapshotAdapter::safety(*identity, *migrationConflict, *verdict)};
        if (snapshot == delivered)
            return;
        // Stored before the handler runs, so that a source changing inside the handler is compared
        // with this snapshot.
        delivered = snapshot;
        handler(snapshot);
    }
};

template <class T>
ObservableSubscription feed(Observable<T>& source, const std::shared_ptr<Combined>& combined,
                            std::optional<T> Combined::*field)
{
    return source.subscribe([weak = std::weak_ptr(combined), field](const T& value) {
        if (const auto state = weak.lock()) {
            state.get()->*field = value;
            state->deliver();
        }
    });
}

} // namespace

DestinationSnapshotAdapter::DestinationSnapshotAdapter(Sources sources)
    : m_sources(sources)
{
}

ObservableSubscription DestinationSnapshotAdapter::subscribe(Handler handler)
{
    auto combined = std::make_shared<Combined>();
    combined->handler = std::move(handler);
    auto subscriptions = std::make_shared<std::array<ObservableSubscription, 4>>();
    (*subscriptions)[0] = feed(*m_sources.identity, combined, &Combined::identity);
    (*subscriptions)[1] = feed(*m_sources.isAvailable, combined, &Combined::isAvailable);
    (*subscriptions)[2] = feed(*m_sources.migrationConflict, combined, &Combined::migrationConflict);
    (*subscriptions)[3] = feed(*m_sources.verdict, combined, &Combined::verdict);
    return ObservableSubscription([combined, subscriptions] {
        for (ObservableSubscription& subscription : *subscriptions)
            subscription.cancel();
    });
}

void DestinationSnapshotAdapter::recheckUnavailable()
{
    if (m_sources.recheck)
        m_sources.recheck();
}

// The order is the precedence: a conflict outranks the verdict. A verdict on another id, say A
// while the identity is already B, is out of date, and the state is checking until one for B
// arrives.
DestinationSafetyState DestinationSnapshotAdapter::safety(
    const DestinationIdentity& identity, const std::optional<MigrationConflictState>& migrationConflict,
    const DestinationSafetyVerdict& verdict)
{
    if (migrationConflict)
        return DestinationSafetyState::unsafeMigrationConflict;
    if (verdict.stableId != identity.stableId)
        return DestinationSafetyState::checking;
    return verdict.needsConfirmation ? DestinationSafetyState::unsafeNeedsConfirmation : DestinationSafetyState::safe;
}

} // namespace lv
