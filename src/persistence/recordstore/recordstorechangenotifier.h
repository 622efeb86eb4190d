#pragma once

#include "platform/async/clock.h"
#include "platform/async/taskhandle.h"

#include <functional>
#include <memory>

namespace lv {

// Coalesces a store's change publications: the first change opens a fixed
// 0.2 s window that later changes neither restart nor extend. Main thread only.
class RecordStoreChangeNotifier {
public:
    static constexpr double kWindowSeconds = 0.2;

    RecordStoreChangeNotifier(std::shared_ptr<Clock> clock, std::function<void()> notify);
    ~RecordStoreChangeNotifier();
    RecordStoreChangeNotifier(const RecordStoreChangeNotifier&) = delete;
    RecordStoreChangeNotifier& operator=(const RecordStoreChangeNotifier&) = delete;

    void noteChange();
    bool hasPendingPublication() const { return m_state->pending.isValid(); }
    // Publishes at once, whether or not a publication was scheduled.
    void flushNow();

private:
    struct State {
        std::function<void()> notify;
        TaskHandle<void> pending;
        quint64 pendingSerial = 0;
    };

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<State> m_state;
};

} // namespace lv
