#pragma once

#include "model/destinationsnapshot.h"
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
};

} // namespace lv
