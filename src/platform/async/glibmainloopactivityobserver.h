#pragma once

#include "platform/async/mainloopactivityobserver.h"

namespace lv {

// Wraps the poll function of GLib's default main context, which Qt's main
// dispatcher runs on: a poll that may block is the loop going to sleep, its
// return the wake-up; a poll with a zero timeout is no sleep. One observer
// watches at a time. Refuses to start when Qt's dispatcher is not GLib's.
class GLibMainLoopActivityObserver : public MainLoopActivityObserver {
public:
    GLibMainLoopActivityObserver() = default;
    GLibMainLoopActivityObserver(const GLibMainLoopActivityObserver&) = delete;
    GLibMainLoopActivityObserver& operator=(const GLibMainLoopActivityObserver&) = delete;
    ~GLibMainLoopActivityObserver() override;

    bool start(Callback callback) override;
    void stop() override;

private:
    Callback m_callback;
    bool m_watching = false;
};

} // namespace lv
