#pragma once

#include <functional>

namespace lv {

// Tells when the main loop is about to sleep and when it has woken up. Main thread.
class MainLoopActivityObserver {
public:
    enum class Activity { beforeWaiting, afterWaiting };
    using Callback = std::function<void(Activity)>;

    virtual ~MainLoopActivityObserver() = default;

    // False when the main loop cannot be watched here; the callback is then never called.
    virtual bool start(Callback callback) = 0;
    virtual void stop() = 0;
};

} // namespace lv
