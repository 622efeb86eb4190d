/*
 * Declares an owner for a cancel callback, where an empty callback means there is nothing left to
 * end.
 */
#pragma once

#include <functional>

namespace lv {

// Ends a subscription when destroyed (or on cancel()). Move-only.
class [[nodiscard]] ObservableSubscription {
public:
    ObservableSubscription() = default;
    explicit ObservableSubscription(std::function<void()> cancel);
    ObservableSubscription(ObservableSubscription&& other) noexcept;
    ObservableSubscription& operator=(ObservableSubscription&& other) noexcept;
    ObservableSubscription(const ObservableSubscription&) = delete;
    ObservableSubscription& operator=(const ObservableSubscription&) = delete;
    ~ObservableSubscription();

    void cancel();
    // Turns false after cancel() and also after being moved from, since both empty the callback.
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

} // namespace lv
