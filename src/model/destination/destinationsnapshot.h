/*
 * Bundles the identity of the current destination with its reachability and its safety verdict, as
 * one value that can be compared whole.
 */
#pragma once

#include "model/destination/destinationfingerprint.h"
#include "model/destination/destinationsafetystate.h"

#include <QString>

#include <optional>

namespace lv {

// The destination as Auto Export sees it.
struct DestinationSnapshot {
    std::optional<QString> stableId;
    std::optional<DestinationFingerprint> fingerprint;
    bool isAvailable = false;
    // A default snapshot is unavailable yet safe, so this field alone does not show that the
    // folder can be reached.
    DestinationSafetyState safety = DestinationSafetyState::safe;

    static DestinationSnapshot empty() { return {}; }

    friend bool operator==(const DestinationSnapshot&, const DestinationSnapshot&) = default;
};

} // namespace lv
