/*
 * Builds the published states, one function for each kind. Fields that do not belong to the kind
 * keep their defaults, which matters because equality compares all fields: two idle states are
 * equal only since neither sets a stray reason or date.
 */
#include "model/autoexport/autosyncstate.h"

namespace lv {

AutoSyncState AutoSyncState::waiting(AutoSyncBlockedReason blockedReason)
{
    AutoSyncState state;
    state.kind = Kind::waiting;
    state.blockedReason = blockedReason;
    return state;
}

AutoSyncState AutoSyncState::scheduled(AutoSyncReason reason, Date fireAt)
{
    AutoSyncState state;
    state.kind = Kind::scheduled;
    state.reason = reason;
    state.fireAt = fireAt;
    return state;
}

AutoSyncState AutoSyncState::blocked(AutoSyncBlockedReason blockedReason)
{
    AutoSyncState state;
    state.kind = Kind::blocked;
    state.blockedReason = blockedReason;
    return state;
}

AutoSyncState AutoSyncState::running(AutoSyncReason reason)
{
    AutoSyncState state;
    state.kind = Kind::running;
    state.reason = reason;
    return state;
}

AutoSyncState AutoSyncState::disabled()
{
    // A default-constructed state is already the disabled one.
    return {};
}

AutoSyncState AutoSyncState::idle()
{
    AutoSyncState state;
    state.kind = Kind::idle;
    return state;
}

} // namespace lv
