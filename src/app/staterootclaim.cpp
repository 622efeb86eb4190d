/*
 * Tries the lock first and asks the running instance only when that fails; only a terminating
 * answer leads to further attempts. Every effect goes through Steps, so the decision itself
 * touches neither files nor sockets.
 */
#include "app/staterootclaim.h"

#include "app/staterootlock.h"

#include <QThread>

namespace lv {

namespace {

constexpr int kPauseMs = 100;
constexpr int kWindingDownAttempts = 300;

} // namespace

StateRootClaim StateRootClaim::claim(const Steps& steps)
{
    StateRootClaim claimed;
    claimed.lock = steps.acquire(&claimed.refusal);
    if (claimed.lock)
        return claimed;
    switch (steps.askRunningInstance()) {
    case InstanceActivation::Answer::activated:
        // The failed attempt's refusal text may still be set, so handedOver has to be checked
        // before it.
        claimed.handedOver = true;
        return claimed;
    case InstanceActivation::Answer::noAnswer:
        return claimed;
    case InstanceActivation::Answer::terminating:
        break;
    }
    // Pauses before each attempt, since one has just failed, and stops at the first lock.
    for (int attempt = 0; attempt < steps.attemptsWhileWindingDown && !claimed.lock; ++attempt) {
        steps.pause();
        claimed.lock = steps.acquire(&claimed.refusal);
    }
    // Earlier failures left their text behind, and a successful acquire does not clear it.
    if (claimed.lock)
        claimed.refusal.clear();
    return claimed;
}

StateRootClaim::Steps StateRootClaim::production(const QString& stateRoot, const QString& activationToken,
                                                 int askTimeoutMs)
{
    // The closures copy the strings, so the steps may outlive the arguments.
    return {[stateRoot](QString* refusal) { return StateRootLock::acquire(stateRoot, refusal); },
            [stateRoot, activationToken, askTimeoutMs] {
                return InstanceActivation::askRunningInstance(stateRoot, activationToken, askTimeoutMs);
            },
            // Before the event loop runs: nothing waits on this thread yet.
            [] { QThread::msleep(kPauseMs); }, kWindingDownAttempts};
}

} // namespace lv
