#pragma once

#include "persistence/recordstore/recordstorestate.h"
#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/async/task.h"
#include "records/recordstorecore.h"

#include <QScopeGuard>

#include <type_traits>

namespace lv {

// Runs a synchronous body inside the store's mutation admission once pending
// clean-ups are done. Throws CancellationError, without running the body, when
// the store was reconfigured, reloaded or reset meanwhile or is not ready; passes
// the body's result or error on. A large log is compacted only after a body that
// succeeded. The store outlives the call. Main thread.
template <class Traits, class Body>
auto withAdmittedMutation(RecordStoreCore<Traits>& store, Body body) -> Task<std::invoke_result_t<Body&>>
{
    assertMainThread();
    const auto file = store.recordFile();
    const std::optional<QString> destinationId = store.configuredDestinationId();
    const quint64 loadGeneration = store.loadGeneration();
    const quint64 recordsEpoch = store.recordsEpoch();
    auto cleanups = store.awaitCancellationCleanups();
    co_await std::move(cleanups);
    if (store.recordFile() != file || store.configuredDestinationId() != destinationId
        || store.loadGeneration() != loadGeneration || store.recordsEpoch() != recordsEpoch
        || store.state() != RecordStoreState::ready)
        throw CancellationError();
    RecordStoreMutationAdmission& admission = store.mutationAdmission();
    const auto runAdmitted = [&admission, &body]() -> decltype(auto) {
        admission.enter();
        const auto leave = qScopeGuard([&admission] { admission.leave(); });
        return body();
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        runAdmitted();
        store.checkpointIfLogIsLarge();
    } else {
        auto result = runAdmitted();
        store.checkpointIfLogIsLarge();
        co_return result;
    }
}

} // namespace lv
