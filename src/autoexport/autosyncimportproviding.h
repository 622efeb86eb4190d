#pragma once

#include "platform/core/observablevaluebridge.h"

namespace lv {

// Whether an import (or a missing previous backup) blocks exporting.
class AutoSyncImportProviding {
public:
    virtual ~AutoSyncImportProviding() = default;

    virtual BridgePublisher<bool> exportBlockedPublisher() const = 0;
};

} // namespace lv
