#include "platform/async/mainthread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <deque>
#include <mutex>

namespace lv {

namespace {

// Posted functions wait in a queue of our own; each posted event runs the oldest.
// The functions cross threads through a standard mutex, so thread sanitizers see
// the hand-over that Qt's event queue would hide from them.
class MainThreadDispatcher : public QObject {
public:
    static MainThreadDispatcher& instance()
    {
        static std::mutex creation;
        static QPointer<MainThreadDispatcher> dispatcher;
        std::lock_guard lock(creation);
        if (!dispatcher) {
            auto* app = QCoreApplication::instance();
            Q_ASSERT(app);
            dispatcher = new MainThreadDispatcher;
            dispatcher->moveToThread(app->thread());
            dispatcher->setParent(app);
        }
        return *dispatcher;
    }

    void post(std::function<void()> fn)
    {
        pending.fetch_add(1);
        {
            std::lock_guard lock(m_mutex);
            m_functions.push_back(std::move(fn));
        }
        QCoreApplication::postEvent(this, new QEvent(kEventType));
    }

    bool event(QEvent* event) override
    {
        if (event->type() != kEventType)
            return QObject::event(event);
        const auto done = qScopeGuard([] { pending.fetch_sub(1); });
        takeOldest()();
        return true;
    }

    static inline std::atomic<int> pending{0};

private:
    static inline const auto kEventType = QEvent::Type(QEvent::registerEventType());

    std::function<void()> takeOldest()
    {
        std::lock_guard lock(m_mutex);
        auto fn = std::move(m_functions.front());
        m_functions.pop_front();
        return fn;
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_functions;
};

} // namespace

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
    MainThreadDispatcher::instance().post(std::move(fn));
}

namespace detail {
int pendingMainThreadPosts()
{
    return MainThreadDispatcher::pending.load();
}
} // namespace detail

} // namespace lv
