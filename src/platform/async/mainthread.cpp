#include "platform/async/mainthread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <deque>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace lv {

namespace {

std::atomic<int> pendingPosts{0};

// Posted functions wait in a queue of our own; an eventfd watched on the main thread
// says that the queue has work, and each wake-up runs the functions queued before it.
// Nothing of Qt's crosses threads, so thread sanitizers see the whole hand-over.
class MainThreadDispatcher : public QObject {
public:
    MainThreadDispatcher()
        : m_eventFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , m_notifier(m_eventFd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &MainThreadDispatcher::runQueued);
    }
    ~MainThreadDispatcher() override { close(m_eventFd); }

    void post(std::function<void()> fn)
    {
        pendingPosts.fetch_add(1);
        std::unique_lock lock(m_mutex);
        m_functions.push_back(std::move(fn));
        const bool wake = !std::exchange(m_wakePending, true);
        lock.unlock();
        if (wake) {
            const quint64 one = 1;
            [[maybe_unused]] const auto written = write(m_eventFd, &one, sizeof one);
        }
    }

private:
    void runQueued()
    {
        quint64 count = 0;
        [[maybe_unused]] const auto read = ::read(m_eventFd, &count, sizeof count);
        std::unique_lock lock(m_mutex);
        auto functions = std::exchange(m_functions, {});
        m_wakePending = false;
        lock.unlock();
        for (auto& fn : functions) {
            const auto done = qScopeGuard([] { pendingPosts.fetch_sub(1); });
            fn();
        }
    }

    const int m_eventFd;
    QSocketNotifier m_notifier;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_functions;
    bool m_wakePending = false;
};

QPointer<MainThreadDispatcher> dispatcher;

// Created with the application object, on its thread.
void createDispatcher()
{
    dispatcher = new MainThreadDispatcher;
    dispatcher->setParent(QCoreApplication::instance());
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
    Q_ASSERT(dispatcher);
    dispatcher->post(std::move(fn));
}

namespace detail {
int pendingMainThreadPosts()
{
    return pendingPosts.load();
}
} // namespace detail

} // namespace lv
