/*
 * Puts a wrapper in place of the poll function of GLib's default main context and tells one
 * callback about polls that may block. Starting saves the old function, which the wrapper forwards
 * to, and points a file-wide pointer at the observer's own callback. Stopping, also done on
 * destruction, puts the old function back and clears that pointer.
 */
#include "platform/async/glibmainloopactivityobserver.h"

#include "platform/async/mainthread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <glib.h>

namespace lv {

namespace {

GPollFunc previousPoll = nullptr;
const MainLoopActivityObserver::Callback* activeCallback = nullptr;

void notify(MainLoopActivityObserver::Activity activity)
{
    if (!activeCallback)
        return;
    // A copy, so that a callback may stop or destroy the observer.
    const MainLoopActivityObserver::Callback callback = *activeCallback;
    callback(activity);
}

gint observedPoll(GPollFD* fds, guint count, gint timeout)
{
    if (timeout == 0 || !activeCallback)
        return previousPoll(fds, count, timeout);
    // The callback may stop the observer here. The poll below still works, since stop() leaves
    // previousPoll set, and the second notify then finds no callback.
    notify(MainLoopActivityObserver::Activity::beforeWaiting);
    const gint result = previousPoll(fds, count, timeout);
    notify(MainLoopActivityObserver::Activity::afterWaiting);
    return result;
}

bool runsOnGLib()
{
    const QCoreApplication* application = QCoreApplication::instance();
    const QAbstractEventDispatcher* dispatcher =
        application ? QAbstractEventDispatcher::instance(application->thread()) : nullptr;
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

GLibMainLoopActivityObserver::~GLibMainLoopActivityObserver()
{
    stop();
}

bool GLibMainLoopActivityObserver::start(Callback callback)
{
    assertMainThread();
    // A repeated start() on a watching observer returns true but keeps the first callback; one
    // refused because another observer watches returns false.
    if (m_watching || activeCallback || !runsOnGLib())
        return m_watching;
    m_callback = std::move(callback);
    GMainContext* context = g_main_context_default();
    previousPoll = g_main_context_get_poll_func(context);
    activeCallback = &m_callback;
    g_main_context_set_poll_func(context, observedPoll);
    m_watching = true;
    return true;
}

void GLibMainLoopActivityObserver::stop()
{
    if (!m_watching)
        return;
    assertMainThread();
    g_main_context_set_poll_func(g_main_context_default(), previousPoll);
    activeCallback = nullptr;
    m_callback = nullptr;
    m_watching = false;
}

} // namespace lv
