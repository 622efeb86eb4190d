#pragma once

#include "platform/async/detached.h"

#include <malloc.h>

#include <memory>

namespace lv {

// What becomes of the heap a freed value leaves: kept for later allocations,
// or handed back to the system (for the largest values: their many small
// blocks would otherwise stay resident after they are freed).
enum class FreedHeap { kept, returned };

// co_await freeOnPool(std::move(value)): a large value is destroyed on the shared
// pool, so that freeing it takes no turn of the main loop.
template <class T>
Task<void> freeOnPool(T value, FreedHeap heap = FreedHeap::kept)
{
    const auto held = std::make_shared<T>(std::move(value));
    auto freeing = detached(TaskPriority::background, [held, heap] {
        *held = T();
        if (heap == FreedHeap::returned)
            malloc_trim(0);
    });
    co_await std::move(freeing);
}

// The same for a caller that does not wait: nothing is left to resume on the main
// thread, so a value still queued when the loop ends is freed all the same.
template <class T>
void releaseOnPool(T value)
{
    detail::startOnSharedPool(TaskPriority::background, [held = std::make_shared<T>(std::move(value))] { *held = T(); });
}

} // namespace lv
