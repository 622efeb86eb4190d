#include "platform/async/mainthread.h"

#include "platform/async/mainthreadslice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace lv {

namespace {

std::atomic<int> pendingPosts{0};

// Posted functions wait in a queue of our own; an eventfd watched on the main thread
// says that the queue has work. Nothing of Qt's crosses threads, so thread sanitizers
// see the whole hand-over. The functions run in posting order, one time slice per
// turn of the loop, always from a zero-interval timer: the loop serves its timers
// once a turn, so two slices never meet in one turn (a wake that ran a slice itself
// could meet the timer's in the same turn), and painting and input come between.
// A nested event loop inside a posted function goes on with the same queue, so
// order holds there too.
class MainThreadDispatcher : public QObject {
public:
    MainThreadDispatcher()
        : m_eventFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , m_notifier(m_eventFd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &MainThreadDispatcher::wake);
        m_nextSlice.setSingleShot(true);
        m_nextSlice.setInterval(0);
        connect(&m_nextSlice, &QTimer::timeout, this, &MainThreadDispatcher::runSlice);
    }
    ~MainThreadDispatcher() override;

    void post(std::function<void()> fn)
    {
        pendingPosts.fetch_add(1);
        std::unique_lock lock(m_mutex);
        m_posted.push_back(std::move(fn));
        const bool wake = !std::exchange(m_wakePending, true);
        lock.unlock();
        if (wake) {
            const quint64 one = 1;
            [[maybe_unused]] const auto written = write(m_eventFd, &one, sizeof one);
        }
    }

private:
    // While a slice is due, the timer goes on with everything posted meanwhile.
    void wake()
    {
        quint64 count = 0;
        [[maybe_unused]] const auto read = ::read(m_eventFd, &count, sizeof count);
        if (!m_nextSlice.isActive())
            m_nextSlice.start();
    }

    void runSlice()
    {
        takePosted();
        const QDeadlineTimer deadline(detail::mainThreadSliceBudget, Qt::PreciseTimer);
        while (!m_ready.empty()) {
            if (deadline.hasExpired()) {
                m_nextSlice.start();
                return;
            }
            auto fn = std::move(m_ready.front());
            m_ready.pop_front();
            const auto done = qScopeGuard([] { pendingPosts.fetch_sub(1); });
            fn();
        }
    }

    void takePosted()
    {
        std::lock_guard lock(m_mutex);
        std::move(m_posted.begin(), m_posted.end(), std::back_inserter(m_ready));
        m_posted.clear();
        m_wakePending = false;
    }

    const int m_eventFd;
    QSocketNotifier m_notifier;
    QTimer m_nextSlice;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
    bool m_wakePending = false;
    // Taken from m_posted, not yet run; main thread only.
    std::deque<std::function<void()>> m_ready;
};

// Workers post while the application may be going away: the pointer is read and
// cleared under one lock, so a post never reaches a destroyed dispatcher.
std::mutex dispatcherMutex;
MainThreadDispatcher* dispatcher = nullptr;

MainThreadDispatcher::~MainThreadDispatcher()
{
    {
        std::lock_guard lock(dispatcherMutex);
        dispatcher = nullptr;
    }
    close(m_eventFd);
}

// Created with the application object, on its thread.
void createDispatcher()
{
    auto* created = new MainThreadDispatcher;
    created->setParent(QCoreApplication::instance());
    std::lock_guard lock(dispatcherMutex);
    dispatcher = created;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(createDispatcher)

bool isMainThread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void assertMainThread()
{
    if (!isMainThread())
        qFatal("Main-thread code was called from another thread");
}

void postToMainThread(std::function<void()> fn)
{
    std::unique_lock lock(dispatcherMutex);
    if (dispatcher) {
        dispatcher->post(std::move(fn));
        return;
    }
    // No event loop will run it any more: the application has ended. The function
    // is dropped outside the lock, since dropping it may post in turn.
    lock.unlock();
    fn = nullptr;
}

void drainMainThreadPosts(std::chrono::milliseconds bound)
{
    assertMainThread();
    const QDeadlineTimer deadline(bound);
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (pendingPosts.load() > 0 && !deadline.hasExpired());
}

namespace detail {
int pendingMainThreadPosts()
{
    return pendingPosts.load();
}
} // namespace detail

} // namespace lv
