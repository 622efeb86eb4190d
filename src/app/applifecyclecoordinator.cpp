#include "app/applifecyclecoordinator.h"

namespace lv {

namespace {

QString idText(const std::optional<QString>& id)
{
    return id.value_or(QStringLiteral("nil"));
}

} // namespace

AppLifecycleCoordinator::AppLifecycleCoordinator(Actions actions, QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{
}

AppLifecycleCoordinator::~AppLifecycleCoordinator() = default;

void AppLifecycleCoordinator::setMigrationConflict(std::optional<MigrationConflictState> conflict)
{
    if (m_migrationConflict.value() == conflict)
        return;
    m_migrationConflict.set(std::move(conflict));
    emit migrationConflictChanged();
}

void AppLifecycleCoordinator::setCurrentDestination(const DestinationIdentitySnapshot& snapshot)
{
    if (m_currentDestination == snapshot)
        return;
    m_currentDestination = snapshot;
    emit currentDestinationChanged();
}

void AppLifecycleCoordinator::attach(const DestinationIdentitySnapshot& initial,
                                     Observable<DestinationIdentity>& identities)
{
    if (m_didAttach) {
        m_log.debug("attach called more than once; ignoring (multi-window scene recreation)");
        return;
    }
    m_didAttach = true;
    handleDestinationIdentity(initial);
    // The subscription ends with the coordinator, so `this` outlives every delivery.
    m_destinationObservation = identities.subscribe([this](const DestinationIdentity& identity) {
        if (m_lastDelivered == identity)
            return;
        m_lastDelivered = identity;
        handleDestinationIdentity(DestinationIdentitySnapshot::of(identity));
    });
}

void AppLifecycleCoordinator::handleDestinationIdentity(const DestinationIdentitySnapshot& snapshot)
{
    const std::optional<QString> oldId = m_currentDestination.id;
    if (snapshot.id == oldId) {
        m_log.debug("Same-id destination assignment (%{public}s); skipping cancel/reconfigure", idText(snapshot.id));
        // The destination went away and keeps its id (and its history) until it is back.
        const bool wentAway = oldId && m_currentDestination.fingerprint && !snapshot.fingerprint;
        setCurrentDestination(snapshot);
        if (wentAway)
            m_actions.interruptForDestinationUnavailable();
        return;
    }
    m_log.info("Destination id changed: %{public}s → %{public}s", idText(oldId), idText(snapshot.id));
    if (oldId) {
        if (snapshot.id)
            m_actions.cancelActiveWork();
        else
            m_actions.interruptForDestinationUnavailable();
    }
    setCurrentDestination(snapshot);
    // A conflict belongs to the destination it was found for, so it is cleared before
    // the new id is configured, also when that configuration's migration fails: kept,
    // "Resolve…" would delete the legacy state of a destination no longer selected.
    setMigrationConflict(std::nullopt);
    const ConfigureRecordStoresResult result = m_actions.configureRecordStores(snapshot.id);
    if (result.kind == ConfigureRecordStoresResult::Kind::migrationConflict)
        setMigrationConflict(MigrationConflictState{result.newId, result.legacyId});
}

void AppLifecycleCoordinator::resolveMigrationConflict()
{
    const std::optional<MigrationConflictState> conflict = m_migrationConflict.value();
    if (!conflict)
        return;
    m_log.info("Resolving migration conflict by GC'ing legacy %{public}s; new %{public}s remains.", conflict->legacyId,
               conflict->newId);
    m_actions.gcLegacyState(conflict->legacyId);
    setMigrationConflict(std::nullopt);
}

} // namespace lv
