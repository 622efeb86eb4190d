#pragma once

#include "destination/autosyncdestinationproviding.h"
#include "destination/destinationsafetyverdict.h"
#include "model/destination/destinationidentity.h"
#include "model/destination/migrationconflictstate.h"
#include "platform/core/observable.h"

#include <functional>
#include <optional>

namespace lv {

// Combines the destination's identity and availability, the records
// migration conflict and the safety verdict into snapshots.
class DestinationSnapshotAdapter : public AutoSyncDestinationProviding {
public:
    struct Sources {
        Observable<DestinationIdentity>* identity = nullptr;
        Observable<bool>* isAvailable = nullptr;
        Observable<std::optional<MigrationConflictState>>* migrationConflict = nullptr;
        Observable<DestinationSafetyVerdict>* verdict = nullptr;
        // Looks at an away destination again; may be empty.
        std::function<void()> recheck;
    };

    explicit DestinationSnapshotAdapter(Sources sources);

    ObservableSubscription subscribe(Handler handler) override;
    void recheckUnavailable() override;

    static DestinationSafetyState safety(const DestinationIdentity& identity,
                                         const std::optional<MigrationConflictState>& migrationConflict,
                                         const DestinationSafetyVerdict& verdict);

private:
    Sources m_sources;
};

} // namespace lv
