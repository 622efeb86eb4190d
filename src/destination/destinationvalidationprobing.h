#pragma once

#include "destination/destinationvalidationresult.h"

#include <QString>

namespace lv {

// Finds out whether a folder is reachable, a folder and writable. Blocking:
// called only off the main thread.
class DestinationValidationProbing {
public:
    virtual ~DestinationValidationProbing() = default;

    virtual DestinationValidationResult validate(const QString& folder) const = 0;
};

} // namespace lv
