#pragma once

#include "platform/async/detached.h"

#include <memory>

namespace lv {

// co_await freeOnPool(std::move(value)): a large value is destroyed on the shared
// pool, so that freeing it takes no turn of the main loop.
template <class T>
Task<void> freeOnPool(T value)
{
    const auto held = std::make_shared<T>(std::move(value));
    auto freeing = detached(TaskPriority::background, [held] { *held = T(); });
    co_await std::move(freeing);
}

} // namespace lv
