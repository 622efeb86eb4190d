/*
 * Keeps mutations and checkpoints apart with a depth count and a closed flag. enter and leave
 * bracket a mutation; scheduleCheckpoint starts its operation at depth 0, or parks it for the last
 * leave to start. The end of a checkpoint reopens admission and resumes those suspended in
 * waitUntilOpen.
 */
#include "persistence/recordstore/recordstoremutationadmission.h"

#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"

namespace lv {

RecordStoreMutationAdmission::RecordStoreMutationAdmission()
    : m_state(std::make_shared<State>())
{
}

void RecordStoreMutationAdmission::enter()
{
    assertMainThread();
    if (m_state->isClosed)
        qFatal("RecordStoreMutationAdmission: a mutation entered while a checkpoint runs");
    ++m_state->depth;
}

void RecordStoreMutationAdmission::leave()
{
    assertMainThread();
    if (m_state->depth <= 0)
        qFatal("RecordStoreMutationAdmission: leave() without enter()");
    // With two mutations admitted the depth goes 2, 1, 0, and a parked checkpoint starts at 0.
    if (--m_state->depth > 0 || !m_state->pendingCheckpoint)
        return;
    Checkpoint operation = std::move(*m_state->pendingCheckpoint);
    m_state->pendingCheckpoint.reset();
    startCheckpoint(m_state, std::move(operation));
}

// Suspends even if admission is open, and then only a later checkpoint's end or a respected
// cancellation resumes it, so callers test isClosed() first.
Task<void> RecordStoreMutationAdmission::waitUntilOpen(bool respectingCancellation)
{
    assertMainThread();
    if (respectingCancellation)
        co_await checkCancellation();
    const QUuid key = QUuid::createUuid();
    std::weak_ptr<State> weakState = m_state;
    auto suspension = withCheckedContinuation<void>(
        [weakState, key](Continuation<void> continuation) {
            if (const auto state = weakState.lock())
                state->waiters.insert(key, continuation);
        },
        QStringLiteral("waitUntilOpen(respectingCancellation:)"));
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto guarded = withCancellationHandler(std::move(suspension), [weakState, key, respectingCancellation] {
        if (!respectingCancellation)
            return;
        postToMainThread([weakState, key] {
            const auto state = weakState.lock();
            if (!state)
                return;
            const auto waiter = state->waiters.find(key);
            // The entry is gone once a finished checkpoint has taken the waiters; a continuation
            // may be resumed only once.
            if (waiter == state->waiters.end())
                return;
            const Continuation<void> continuation = *waiter;
            state->waiters.erase(waiter);
            continuation.resumeThrowing(CancellationError());
        });
    });
    co_await std::move(guarded);
}

TaskHandle<void> RecordStoreMutationAdmission::scheduleCheckpoint(Checkpoint operation)
{
    assertMainThread();
    if (m_state->checkpointTask.isValid())
        return m_state->checkpointTask;
    if (m_state->depth > 0) {
        // An operation scheduled while another is parked replaces it, so only the latest runs.
        m_state->pendingCheckpoint = std::move(operation);
        return {};
    }
    return startCheckpoint(m_state, std::move(operation));
}

TaskHandle<void> RecordStoreMutationAdmission::startCheckpoint(const std::shared_ptr<State>& state,
                                                               Checkpoint operation)
{
    // Closed before the task starts, so that no mutation can enter in between.
    state->isClosed = true;
    // The task starts on a later turn, so the handle is stored before the task can clear it.
    state->checkpointTask = spawn([state, operation = std::move(operation)]() -> Task<void> {
        try {
            co_await operation();
        } catch (...) {
            // A checkpoint reports its own failures; admission reopens whatever happened.
        }
        state->checkpointTask = {};
        state->isClosed = false;
        // The table is emptied before anyone resumes, so a waiter that has to wait again joins a
        // new table and not the one being walked.
        const auto waiters = std::exchange(state->waiters, {});
        for (const Continuation<void>& waiter : waiters)
            waiter.resume();
    });
    return state->checkpointTask;
}

} // namespace lv
