/*
 * Reduces a destination identity to its stable id and fingerprint, held by value, so that two
 * handled states can be compared field by field. The empty snapshot has neither.
 */
#pragma once

#include "model/destination/destinationfingerprint.h"
#include "model/destination/destinationidentity.h"

#include <QString>

#include <optional>

namespace lv {

// The destination identity the lifecycle coordinator last handled.
struct DestinationIdentitySnapshot {
    std::optional<QString> id;
    std::optional<DestinationFingerprint> fingerprint;

    static DestinationIdentitySnapshot empty() { return {}; }
    static DestinationIdentitySnapshot of(const DestinationIdentity& identity)
    {
        return {identity.stableId, identity.fingerprint};
    }

    friend bool operator==(const DestinationIdentitySnapshot&, const DestinationIdentitySnapshot&) = default;
};

} // namespace lv
