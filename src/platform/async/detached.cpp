#include "platform/async/detached.h"

#include <QThreadPool>

#include <array>
#include <deque>
#include <mutex>

namespace lv::detail {

namespace {

// Jobs wait here, by priority, and each pool run takes the most urgent one. Keeping
// the hand-over in standard primitives also lets thread sanitizers see it.
class PoolJobs {
public:
    void push(TaskPriority priority, std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        m_queues[rank(priority)].push_back(std::move(job));
    }

    std::function<void()> pop()
    {
        std::lock_guard lock(m_mutex);
        for (auto& queue : m_queues) {
            if (!queue.empty()) {
                auto job = std::move(queue.front());
                queue.pop_front();
                return job;
            }
        }
        return {};
    }

private:
    static std::size_t rank(TaskPriority priority)
    {
        switch (priority) {
        case TaskPriority::high:
        case TaskPriority::userInitiated:
            return 0;
        case TaskPriority::medium:
            return 1;
        case TaskPriority::low:
        case TaskPriority::utility:
            return 2;
        case TaskPriority::background:
            return 3;
        }
        return 2;
    }

    std::mutex m_mutex;
    std::array<std::deque<std::function<void()>>, 4> m_queues;
};

PoolJobs& poolJobs()
{
    static PoolJobs jobs;
    return jobs;
}

void runMostUrgentJob()
{
    if (const auto job = poolJobs().pop())
        job();
}

} // namespace

void startOnSharedPool(TaskPriority priority, std::function<void()> job)
{
    poolJobs().push(priority, std::move(job));
    QThreadPool::globalInstance()->start(&runMostUrgentJob);
}

} // namespace lv::detail
