#pragma once

#include "model/autoexport/autosyncblockedreason.h"
#include "model/autoexport/autosyncreason.h"
#include "platform/core/date.h"

namespace lv {

// What Auto Export publishes. Only the payload of its kind is set.
struct AutoSyncState {
    enum class Kind { waiting, scheduled, blocked, running, disabled, idle };

    Kind kind = Kind::disabled;
    // waiting and blocked
    AutoSyncBlockedReason blockedReason = AutoSyncBlockedReason::photosAccessMissing;
    // scheduled and running
    AutoSyncReason reason = AutoSyncReason::appLaunch;
    // scheduled
    Date fireAt;

    static AutoSyncState waiting(AutoSyncBlockedReason blockedReason);
    static AutoSyncState scheduled(AutoSyncReason reason, Date fireAt);
    static AutoSyncState blocked(AutoSyncBlockedReason blockedReason);
    static AutoSyncState running(AutoSyncReason reason);
    static AutoSyncState disabled();
    static AutoSyncState idle();

    friend bool operator==(const AutoSyncState&, const AutoSyncState&) = default;
};

} // namespace lv
