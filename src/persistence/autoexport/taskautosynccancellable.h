#pragma once

#include "persistence/autoexport/autosynccancellable.h"
#include "platform/async/taskhandle.h"

namespace lv {

// Cancels the task that sleeps before running a scheduled action.
class TaskAutoSyncCancellable : public AutoSyncCancellable {
public:
    explicit TaskAutoSyncCancellable(TaskHandle<void> task)
        : m_task(std::move(task))
    {
    }

    void cancel() override { m_task.cancel(); }

private:
    TaskHandle<void> m_task;
};

} // namespace lv
