#pragma once

#include <QString>

#include <optional>

namespace lv {

// Whether the destination named by stableId needs the user's confirmation
// before Auto Export writes into it.
struct DestinationSafetyVerdict {
    std::optional<QString> stableId;
    bool needsConfirmation = false;

    friend bool operator==(const DestinationSafetyVerdict&, const DestinationSafetyVerdict&) = default;
};

} // namespace lv
