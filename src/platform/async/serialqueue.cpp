#include "platform/async/serialqueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
// without the thread joining itself.
struct JobList {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;

    // Empty once the queue is stopping and drained.
    std::function<void()> next()
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty())
            return {};
        auto job = std::move(jobs.front());
        jobs.pop_front();
        return job;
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
    }

    ~Worker()
    {
        {
            std::lock_guard lock(m_jobList->mutex);
            m_jobList->stopping = true;
        }
        m_jobList->wake.notify_one();
        if (isCurrent())
            m_thread.detach();
        else
            m_thread.join();
    }

    // The job may drop the queue's last owner before the notify below: keep the
    // job list alive through a copy instead of reaching it through this worker.
    void enqueue(std::function<void()> fn)
    {
        const auto jobList = m_jobList;
        {
            std::lock_guard lock(jobList->mutex);
            jobList->jobs.push_back(std::move(fn));
        }
        jobList->wake.notify_one();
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
    m_worker->enqueue(std::move(fn));
}

void SerialQueue::runAndWait(const std::function<void()>& fn)
{
    Q_ASSERT(!isCurrent());
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    async([&] {
        fn();
        std::lock_guard lock(mutex);
        done = true;
        doneChanged.notify_one();
    });
    std::unique_lock lock(mutex);
    doneChanged.wait(lock, [&] { return done; });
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
