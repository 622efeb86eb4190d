/*
 * Carries one probe's findings as plain values; a default-built result already means unreachable,
 * neither available nor writable and without a fingerprint, so unreachable() has nothing to set.
 */
#pragma once

#include "destination/exportdestinationstatus.h"
#include "model/destination/destinationfingerprint.h"

#include <optional>

namespace lv {

// What one probe of the export folder found.
struct DestinationValidationResult {
    bool isAvailable = false;
    bool isWritable = false;
    ExportDestinationStatus status = ExportDestinationStatus::unreachable;
    std::optional<DestinationFingerprint> fingerprint;

    static DestinationValidationResult unreachable() { return {}; }

    friend bool operator==(const DestinationValidationResult&, const DestinationValidationResult&) = default;
};

} // namespace lv
