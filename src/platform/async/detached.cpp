#include "platform/async/detached.h"

#include <QThreadPool>

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

namespace lv::detail {

namespace {

// Jobs wait here, by priority, and each runner on the pool takes the most urgent
// one until none is left. Keeping the hand-over in standard primitives also lets
// thread sanitizers see it.
//
// The toolkit shares the pool: the raster engine splits large fills and image
// scales into pool jobs and blocks the painting thread until they are done. So
// runners leave two threads free for the toolkit (on a pool of four or more) and start
// below the default priority; a paint never waits behind decodes. Runners run
// niced, so that a loaded machine takes its cores from them before the main thread.
class PoolJobs {
public:
    static constexpr int kThreadsLeftToToolkit = 2;
    static constexpr int kRunnerPriority = -1;
    static constexpr int kRunnerNice = 5;

    void push(TaskPriority priority, std::function<void()> job)
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        {
            std::lock_guard lock(m_mutex);
            m_queues[rank(priority)].push_back(std::move(job));
            if (m_runners >= runnerLimit(pool->maxThreadCount()))
                return;
            ++m_runners;
        }
        pool->start([this] { run(); }, kRunnerPriority);
    }

private:
    // Two runners even on a small pool, so that a job waiting on another one leaves it a thread.
    static int runnerLimit(int threads)
    {
        return std::max(std::min(2, threads), threads - kThreadsLeftToToolkit);
    }

    // A runner yields the core to the main thread under load, then hands its thread
    // back at the usual priority for the toolkit's jobs (where the system lets a
    // process lower its niceness again; else those jobs run niced as well).
    void run()
    {
        setpriority(PRIO_PROCESS, gettid(), kRunnerNice);
        while (const std::function<void()> job = popOrRetire())
            job();
        setpriority(PRIO_PROCESS, gettid(), 0);
    }

    // The most urgent job, or none: then this runner ends.
    std::function<void()> popOrRetire()
    {
        std::lock_guard lock(m_mutex);
        for (auto& queue : m_queues) {
            if (!queue.empty()) {
                auto job = std::move(queue.front());
                queue.pop_front();
                return job;
            }
        }
        --m_runners;
        return {};
    }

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
    int m_runners = 0;
};

PoolJobs& poolJobs()
{
    static PoolJobs jobs;
    return jobs;
}

} // namespace

void startOnSharedPool(TaskPriority priority, std::function<void()> job)
{
    poolJobs().push(priority, std::move(job));
}

} // namespace lv::detail
