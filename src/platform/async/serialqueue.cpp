#include "platform/async/serialqueue.h"

#include "platform/core/error.h"

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lv {

namespace {

// Lower priorities only: raising one needs privileges the application does not have.
int niceness(QualityOfService qualityOfService)
{
    switch (qualityOfService) {
    case QualityOfService::userInteractive:
    case QualityOfService::userInitiated:
        return 0;
    case QualityOfService::utility:
        return 5;
    case QualityOfService::background:
        return 10;
    }
    return 0;
}

} // namespace

namespace {

// What the queue's thread works on. The thread holds it too, so that a queue
// whose last owner lets go of it from inside one of its own closures can end
// without the thread joining itself; the list of live queues holds it weakly.
struct JobList {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    // The thread has left its loop: nothing handed over from now on can run.
    bool exited = false;
    std::condition_variable exitedChanged;

    // Empty once the queue is stopping and drained; the thread leaves then.
    std::function<void()> next()
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty()) {
            exited = true;
            exitedChanged.notify_all();
            return {};
        }
        auto job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }

    // False, with fn left to the caller, once the thread has left.
    bool push(std::function<void()>& fn)
    {
        {
            std::lock_guard lock(mutex);
            if (exited)
                return false;
            jobs.push_back(std::move(fn));
        }
        wake.notify_one();
        return true;
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
    }

    bool waitUntilExited(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return exitedChanged.wait_until(lock, deadline, [this] { return exited; });
    }
};

// Every queue alive, for endAll(). Never destroyed: a queue may go during static destruction.
struct LiveQueues {
    std::mutex mutex;
    std::vector<std::weak_ptr<JobList>> lists;

    static LiveQueues& instance()
    {
        static auto* live = new LiveQueues;
        return *live;
    }

    void add(const std::shared_ptr<JobList>& list)
    {
        std::lock_guard lock(mutex);
        std::erase_if(lists, [](const std::weak_ptr<JobList>& entry) { return entry.expired(); });
        lists.push_back(list);
    }

    std::vector<std::shared_ptr<JobList>> all()
    {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<JobList>> alive;
        for (const std::weak_ptr<JobList>& entry : lists) {
            if (auto list = entry.lock())
                alive.push_back(std::move(list));
        }
        return alive;
    }
};

} // namespace

class SerialQueue::Worker {
public:
    Worker(QString label, QualityOfService qualityOfService)
        : label(std::move(label))
        , qualityOfService(qualityOfService)
        , m_jobList(std::make_shared<JobList>())
        , m_thread(&Worker::loop, threadName(this->label), qualityOfService, m_jobList)
    {
        LiveQueues::instance().add(m_jobList);
    }

    ~Worker()
    {
        m_jobList->stop();
        if (isCurrent())
            m_thread.detach();
        else
            m_thread.join();
    }

    // The job may drop the queue's last owner before the notify: keep the job
    // list alive through a copy instead of reaching it through this worker.
    bool enqueue(std::function<void()>& fn)
    {
        const auto jobList = m_jobList;
        return jobList->push(fn);
    }

    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

    const QString label;
    const QualityOfService qualityOfService;

private:
    static void loop(QByteArray name, QualityOfService qualityOfService, std::shared_ptr<JobList> jobList)
    {
        pthread_setname_np(pthread_self(), name.constData());
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), niceness(qualityOfService));
        while (auto job = jobList->next())
            job();
    }

    std::shared_ptr<JobList> m_jobList;
    std::thread m_thread;
};

SerialQueue::SerialQueue(QString label, QualityOfService qualityOfService)
    : m_worker(std::make_unique<Worker>(std::move(label), qualityOfService))
{
}

SerialQueue::~SerialQueue() = default;

QString SerialQueue::label() const
{
    return m_worker->label;
}

QualityOfService SerialQueue::qualityOfService() const
{
    return m_worker->qualityOfService;
}

bool SerialQueue::isCurrent() const
{
    return m_worker->isCurrent();
}

void SerialQueue::async(std::function<void()> fn)
{
    if (!m_worker->enqueue(fn))
        qWarning("Work handed to the serial queue %s after it ended was dropped", qPrintable(label()));
}

void SerialQueue::runAndWait(const std::function<void()>& fn)
{
    Q_ASSERT(!isCurrent());
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    const auto signalDone = [&] {
        std::lock_guard lock(mutex);
        done = true;
        doneChanged.notify_one();
    };
    std::function<void()> job = [&] {
        fn();
        signalDone();
    };
    if (!m_worker->enqueue(job))
        throw CancellationError();
    std::unique_lock lock(mutex);
    doneChanged.wait(lock, [&] { return done; });
}

void SerialQueue::endAll(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const std::vector<std::shared_ptr<JobList>> lists = LiveQueues::instance().all();
    for (const std::shared_ptr<JobList>& list : lists)
        list->stop();
    for (const std::shared_ptr<JobList>& list : lists) {
        if (!list->waitUntilExited(deadline)) {
            qWarning("A serial queue was still working when the process ended");
            return;
        }
    }
}

// Labels are reverse-DNS names whose last part tells queues apart, so that part is kept.
QByteArray SerialQueue::threadName(const QString& label)
{
    const auto lastPart = label.section(QLatin1Char('.'), -1);
    auto name = (lastPart.isEmpty() ? label : lastPart).toUtf8();
    name.truncate(15);
    return name;
}

} // namespace lv
