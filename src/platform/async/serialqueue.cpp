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

class SerialQueue::Worker {
public:
    Worker(QString label, QualityOfService qualityOfService)
        : label(std::move(label))
        , qualityOfService(qualityOfService)
        , m_thread([this] { loop(); })
    {
    }

    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void enqueue(std::function<void()> fn)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(fn));
        }
        m_wake.notify_one();
    }

    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

    const QString label;
    const QualityOfService qualityOfService;

private:
    void loop()
    {
        pthread_setname_np(pthread_self(), threadName(label).constData());
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), niceness(qualityOfService));
        while (auto job = nextJob())
            job();
    }

    // Empty once the queue is stopping and drained.
    std::function<void()> nextJob()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return {};
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        return job;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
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
