#pragma once

#include "model/autoexport/autosyncdirtystate.h"
#include "model/autoexport/autosyncretrystate.h"

#include <QString>

namespace lv {

// One kind of per-destination state across launches. Both operations throw.
template <class Value>
class AutoSyncStateStore {
public:
    virtual ~AutoSyncStateStore() = default;

    // The empty value when nothing was saved.
    virtual Value load(const QString& destinationId) const = 0;
    virtual void save(const Value& state, const QString& destinationId) const = 0;
};

using AutoSyncDirtyStateStore = AutoSyncStateStore<AutoSyncDirtyState>;
using AutoSyncRetryStateStore = AutoSyncStateStore<AutoSyncRetryState>;

} // namespace lv
