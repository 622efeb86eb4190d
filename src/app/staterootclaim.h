#pragma once

#include "app/instanceactivation.h"

#include <QString>

#include <functional>
#include <memory>

namespace lv {

class StateRootLock;

// What a launch gets of its state folder: the lock; or the Lumvale already running
// on it took the launch over and raised its window; or a refusal to show the user.
// A running Lumvale that answers that it is winding down is waited for, and the
// launch then starts normally.
struct StateRootClaim {
    std::unique_ptr<StateRootLock> lock;
    bool handedOver = false;
    QString refusal;

    struct Steps {
        // The lock, or none with the refusal's text.
        std::function<std::unique_ptr<StateRootLock>(QString* refusal)> acquire;
        std::function<InstanceActivation::Answer()> askRunningInstance;
        // Between two attempts while the running one winds down.
        std::function<void()> pause;
        int attemptsWhileWindingDown = 0;
    };

    static StateRootClaim claim(const Steps& steps);
    // Over the state folder, with the launch's activation token: 100 ms pauses for up to 30 s.
    static Steps production(const QString& stateRoot, const QString& activationToken, int askTimeoutMs);
};

} // namespace lv
