#pragma once

#include "model/destination/destinationsnapshot.h"
#include "platform/core/observablesubscription.h"

#include <functional>

namespace lv {

// The destination as Auto Export reads it.
class AutoSyncDestinationProviding {
public:
    using Handler = std::function<void(const DestinationSnapshot&)>;

    virtual ~AutoSyncDestinationProviding() = default;

    // Delivers the current snapshot at once, then every change, on the main thread.
    virtual ObservableSubscription subscribe(Handler handler) = 0;
    // An attempt to export found the destination away: it is looked at again, and
    // a change reaches the subscribers. Nothing to look at by default.
    virtual void recheckUnavailable() {}
};

} // namespace lv
