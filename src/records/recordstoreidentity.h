#pragma once

#include "platform/async/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// Which history a store holds: its record file, load and epoch, and the
// destination it is configured for. Work that suspends takes it before and
// compares it after, so that it never lands in a history that replaced the one it read.
template <class Store>
struct RecordStoreIdentity {
    std::shared_ptr<typename Store::File> file;
    quint64 loadGeneration = 0;
    quint64 recordsEpoch = 0;
    std::optional<QString> destinationId;

    static RecordStoreIdentity of(const Store& store)
    {
        return {store.recordFile(), store.loadGeneration(), store.recordsEpoch(), store.configuredDestinationId()};
    }
    friend bool operator==(const RecordStoreIdentity&, const RecordStoreIdentity&) = default;
};

// Awaited on the main thread once a bulk import's pool step is done, before its
// result is taken; tests change the store there.
using BulkImportPoolStepHook = std::function<Task<void>()>;

} // namespace lv
