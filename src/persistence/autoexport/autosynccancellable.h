#pragma once

namespace lv {

// Cancels one action scheduled on an AutoSyncClock.
class AutoSyncCancellable {
public:
    virtual ~AutoSyncCancellable() = default;

    // No effect when called again or after the action ran.
    virtual void cancel() = 0;
};

} // namespace lv
