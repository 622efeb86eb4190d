/*
 * Stands in for the main loop so that a test decides when it wakes and falls asleep: start keeps
 * the callback, wakeUp and fallAsleep hand it the matching activity, and after stop both do
 * nothing.
 */
#pragma once

#include "platform/async/mainloopactivityobserver.h"

namespace lv::test {

// A main loop whose turns the test plays by hand.
class ManualMainLoopActivityObserver : public MainLoopActivityObserver {
public:
    explicit ManualMainLoopActivityObserver(bool watchable = true)
        : m_watchable(watchable)
    {
    }

    bool start(Callback callback) override
    {
        // Counted before the check, so a start refused by an unwatchable loop is counted too.
        ++startCount;
        if (!m_watchable)
            return false;
        m_callback = std::move(callback);
        return true;
    }
    void stop() override { m_callback = nullptr; }

    bool isWatching() const { return bool(m_callback); }
    void wakeUp() { notify(Activity::afterWaiting); }
    void fallAsleep() { notify(Activity::beforeWaiting); }

    int startCount = 0;

private:
    void notify(Activity activity)
    {
        if (m_callback)
            m_callback(activity);
    }

    bool m_watchable;
    Callback m_callback;
};

} // namespace lv::test
