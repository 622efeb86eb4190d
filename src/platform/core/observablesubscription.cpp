/*
 * Runs a stored cancel callback at most once, passing that duty on when the object is moved.
 */
#include "platform/core/observablesubscription.h"

#include <utility>

namespace lv {

ObservableSubscription::ObservableSubscription(std::function<void()> cancel)
    : m_cancel(std::move(cancel))
{
}

ObservableSubscription::ObservableSubscription(ObservableSubscription&& other) noexcept
    : m_cancel(std::exchange(other.m_cancel, nullptr))
{
}

ObservableSubscription& ObservableSubscription::operator=(ObservableSubscription&& other) noexcept
{
    if (this != &other) {
        // The subscription held so far must end before its callback is overwritten.
        cancel();
        m_cancel = std::exchange(other.m_cancel, nullptr);
    }
    return *this;
}

ObservableSubscription::~ObservableSubscription()
{
    cancel();
}

void ObservableSubscription::cancel()
{
    // Emptying the member first makes a nested cancel() find nothing; the call below invokes the
    // local callback, not this method.
    if (const std::function<void()> cancel = std::exchange(m_cancel, nullptr))
        cancel();
}

} // namespace lv
