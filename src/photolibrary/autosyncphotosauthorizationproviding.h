#pragma once

#include "platform/core/observablevaluebridge.h"

namespace lv {

// Auto Export's view of photo library access: every published value, also an
// unchanged one, starting with the current one.
class AutoSyncPhotosAuthorizationProviding {
public:
    virtual ~AutoSyncPhotosAuthorizationProviding() = default;

    virtual BridgePublisher<bool> isAuthorizedPublisher() const = 0;
    // Reads the authorization again; a change reaches the publisher.
    virtual void refreshAuthorizationStatus() = 0;
};

} // namespace lv
