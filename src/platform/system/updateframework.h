#pragma once

#include "platform/core/observable.h"

namespace lv {

// The updater of a software-update framework, running once built. Both values
// replay the current one on subscription and then deliver every change.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;

    // True exactly when a check may be started.
    virtual Observable<bool>& canCheckForUpdates() = 0;
    // The automatic-check preference, which the framework keeps itself.
    virtual Observable<bool>& automaticallyChecksForUpdates() = 0;
    virtual void setAutomaticallyChecksForUpdates(bool checks) = 0;
    // A check on the user's behalf; the framework shows whatever it shows.
    virtual void checkForUpdates() = 0;
    // False when something else looks for updates (the package manager): the
    // automatic-check preference then changes nothing.
    virtual bool offersAutomaticChecks() const = 0;
};

} // namespace lv
