#pragma once

#include "platform/async/roottask.h"
#include "platform/async/taskhandle.h"

#include <type_traits>

namespace lv {

// Starts an unstructured task on a later turn of the main event loop. makeTask (a
// callable returning Task<T>) is called then and kept alive until the task ends.
// The task has its own cancellation; it does not inherit the caller's. Main thread only.
template <class F>
auto spawn(F&& makeTask) -> TaskHandle<typename std::invoke_result_t<std::decay_t<F>&>::value_type>
{
    using T = typename std::invoke_result_t<std::decay_t<F>&>::value_type;
    assertMainThread();
    auto state = std::make_shared<detail::SpawnState<T>>();
    detail::runRoot(std::decay_t<F>(std::forward<F>(makeTask)),
                    [state](detail::Outcome<T> outcome) { state->finish(std::move(outcome)); })
        .launch(state->cancellation());
    return TaskHandle<T>(state);
}

} // namespace lv
