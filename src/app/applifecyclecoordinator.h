#pragma once

#include "app/configurerecordstoresresult.h"
#include "app/destinationidentitysnapshot.h"
#include "model/destination/migrationconflictstate.h"
#include "platform/core/logger.h"
#include "platform/core/observable.h"
#include "platform/core/observablesubscription.h"

#include <QObject>

#include <functional>
#include <optional>

namespace lv {

// Keeps the application consistent with the destination's stable id: stops the
// old destination's export work, publishes the new identity, configures both
// record stores for it and reports a records migration conflict. Main thread.
class AppLifecycleCoordinator : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> cancelActiveWork;
        std::function<void()> interruptForDestinationUnavailable;
        std::function<ConfigureRecordStoresResult(const std::optional<QString>& destinationId)> configureRecordStores;
        std::function<void(const QString& destinationId)> gcLegacyState;
    };

    explicit AppLifecycleCoordinator(Actions actions, QObject* parent = nullptr);
    ~AppLifecycleCoordinator() override;

    const DestinationIdentitySnapshot& currentDestination() const { return m_currentDestination; }
    const std::optional<MigrationConflictState>& migrationConflict() const { return m_migrationConflict.value(); }
    void setMigrationConflict(std::optional<MigrationConflictState> conflict);
    // Current value first, then every change.
    Observable<std::optional<MigrationConflictState>>& migrationConflictObservable() { return m_migrationConflict; }

    // Once: handles `initial`, then every later identity of `identities`.
    void attach(const DestinationIdentitySnapshot& initial, Observable<DestinationIdentity>& identities);
    void handleDestinationIdentity(const DestinationIdentitySnapshot& snapshot);
    // Keeps the new destination's history: deletes the legacy id's state.
    void resolveMigrationConflict();

signals:
    void currentDestinationChanged();
    void migrationConflictChanged();

private:
    void setCurrentDestination(const DestinationIdentitySnapshot& snapshot);

    Actions m_actions;
    Logger m_log{QStringLiteral("Lifecycle")};
    DestinationIdentitySnapshot m_currentDestination;
    Observable<std::optional<MigrationConflictState>> m_migrationConflict{std::nullopt};
    bool m_didAttach = false;
    std::optional<DestinationIdentity> m_lastDelivered;
    ObservableSubscription m_destinationObservation;
};

} // namespace lv
