#pragma once

#include "model/destination/destinationfingerprint.h"

#include <QString>

#include <optional>

namespace lv {

// The stable id and the fingerprint of the current destination folder.
struct DestinationIdentity {
    std::optional<QString> stableId;
    std::optional<DestinationFingerprint> fingerprint;

    static DestinationIdentity empty() { return {}; }

    friend bool operator==(const DestinationIdentity&, const DestinationIdentity&) = default;
};

} // namespace lv
