#pragma once

#include "platform/async/continuation.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"

#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// The turnstile between record mutations and checkpoints: no checkpoint runs
// while a mutation is admitted, no mutation is admitted while a checkpoint runs.
// Any number of mutations may be admitted at once. Main thread only.
class RecordStoreMutationAdmission {
public:
    using Checkpoint = std::function<Task<void>()>;

    RecordStoreMutationAdmission();

    bool isClosed() const { return m_state->isClosed; }
    // Only for a checkpoint operation that applies its own result as an admitted section.
    void setClosed(bool closed) { m_state->isClosed = closed; }
    int depth() const { return m_state->depth; }
    bool hasPendingCheckpoint() const { return bool(m_state->pendingCheckpoint); }
    int waiterCount() const { return int(m_state->waiters.size()); }

    // Entering a closed admission is a programming error and stops the process.
    void enter();
    void leave();

    // Returns when admission reopens; callers test isClosed() again afterwards.
    Task<void> waitUntilOpen(bool respectingCancellation);

    // The running checkpoint task (which then stands for this one), a new one,
    // or nothing when the operation waits for the admitted mutations to leave.
    TaskHandle<void> scheduleCheckpoint(Checkpoint operation);

private:
    struct State {
        bool isClosed = false;
        QHash<QUuid, Continuation<void>> waiters;
        int depth = 0;
        std::optional<Checkpoint> pendingCheckpoint;
        TaskHandle<void> checkpointTask;
    };

    static TaskHandle<void> startCheckpoint(const std::shared_ptr<State>& state, Checkpoint operation);

    std::shared_ptr<State> m_state;
};

} // namespace lv
