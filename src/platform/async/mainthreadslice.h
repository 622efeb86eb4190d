#pragma once

#include <chrono>

namespace lv::detail {

// How long one turn of the main loop runs posted functions before it lets timers,
// input and painting have the loop again.
inline constexpr std::chrono::milliseconds mainThreadSliceBudget{4};

} // namespace lv::detail
