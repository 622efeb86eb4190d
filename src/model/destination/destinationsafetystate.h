#pragma once

#include <QHashFunctions>

namespace lv {

// Whether Auto Export may write into the current destination without asking.
enum class DestinationSafetyState { safe, checking, unsafeNeedsConfirmation, unsafeMigrationConflict };

inline size_t qHash(DestinationSafetyState state, size_t seed = 0)
{
    return ::qHash(static_cast<int>(state), seed);
}

} // namespace lv
