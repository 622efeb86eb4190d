#pragma once

#include "platform/core/observablesubscription.h"

#include <QList>

#include <functional>
#include <memory>

namespace lv {

// A current value with subscribers: subscribing replays the value at once, and
// every set() reaches every subscriber, also a set of an equal value. Main thread.
template <class T>
class Observable {
public:
    using Handler = std::function<void(const T&)>;

    explicit Observable(T initial = T())
        : m_state(std::make_shared<State>(State{std::move(initial), {}}))
    {
    }

    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& value() const { return m_state->value; }

    void set(T value)
    {
        const std::shared_ptr<State> state = m_state;
        state->value = std::move(value);
        // Copies, so that handlers may subscribe, cancel or set while being called.
        const QList<std::shared_ptr<Handler>> handlers = state->handlers;
        const T current = state->value;
        for (const std::shared_ptr<Handler>& handler : handlers) {
            if (state->handlers.contains(handler))
                (*handler)(current);
        }
    }

    ObservableSubscription subscribe(Handler handler)
    {
        auto shared = std::make_shared<Handler>(std::move(handler));
        m_state->handlers.append(shared);
        std::weak_ptr<State> weakState = m_state;
        ObservableSubscription subscription([weakState, shared] {
            if (const std::shared_ptr<State> state = weakState.lock())
                state->handlers.removeOne(shared);
        });
        (*shared)(m_state->value);
        return subscription;
    }

    qsizetype subscriberCount() const { return m_state->handlers.size(); }

private:
    struct State {
        T value;
        QList<std::shared_ptr<Handler>> handlers;
    };
    std::shared_ptr<State> m_state;
};

} // namespace lv
