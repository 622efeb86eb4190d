#pragma once

#include <optional>

namespace lv {

// Forces accessibility decisions that otherwise follow the desktop; unset follows it.
// Nothing in the application sets these: hosts that embed the views (tests, the
// screenshot scenes) do.
struct LVAccessibilityOverrides {
    std::optional<bool> reduceTransparency;
    std::optional<bool> reduceMotion;
    std::optional<bool> increasedContrast;

    friend bool operator==(const LVAccessibilityOverrides&, const LVAccessibilityOverrides&) = default;
};

} // namespace lv
