#pragma once

#include "platform/async/bufferingpolicy.h"
#include "platform/async/cancellation.h"
#include "platform/async/waiter.h"

#include <deque>
#include <optional>

namespace lv {

enum class StreamTermination { finished, cancelled };
enum class StreamYieldResult { enqueued, dropped, terminated };

namespace detail {

// The buffer between one producer side (any thread) and one consumer (main thread).
template <class T>
class StreamState : public std::enable_shared_from_this<StreamState<T>> {
public:
    explicit StreamState(BufferingPolicy policy)
        : m_policy(policy)
    {
    }

    StreamYieldResult yield(T value)
    {
        std::unique_lock lock(m_mutex);
        if (m_termination)
            return StreamYieldResult::terminated;
        if (auto consumer = std::exchange(m_consumer, {})) {
            lock.unlock();
            consumer->resume(std::move(value));
            return StreamYieldResult::enqueued;
        }
        return buffer(std::move(value));
    }

    void finish(std::exception_ptr failure)
    {
        std::unique_lock lock(m_mutex);
        if (m_termination)
            return;
        m_termination = StreamTermination::finished;
        m_failure = std::move(failure);
        auto consumer = std::exchange(m_consumer, {});
        if (consumer)
            takeEnd(consumer);
        auto onTermination = std::exchange(m_onTermination, {});
        lock.unlock();
        notify(std::move(onTermination), StreamTermination::finished);
    }

    void cancel()
    {
        std::unique_lock lock(m_mutex);
        m_buffer.clear();
        m_failure = nullptr;
        if (m_termination)
            return;
        m_termination = StreamTermination::cancelled;
        auto consumer = std::exchange(m_consumer, {});
        auto onTermination = std::exchange(m_onTermination, {});
        lock.unlock();
        if (consumer)
            consumer->resume(std::nullopt);
        notify(std::move(onTermination), StreamTermination::cancelled);
    }

    void setOnTermination(std::function<void(StreamTermination)> onTermination)
    {
        std::unique_lock lock(m_mutex);
        if (!m_termination) {
            m_onTermination = std::move(onTermination);
            return;
        }
        const auto termination = *m_termination;
        lock.unlock();
        notify(std::move(onTermination), termination);
    }

    static Task<std::optional<T>> next(std::shared_ptr<StreamState> self)
    {
        if (co_await isCancelled()) {
            self->cancel();
            co_return std::nullopt;
        }
        auto waiter = std::make_shared<Waiter<std::optional<T>>>();
        if (!self->take(waiter)) {
            waiter->setOnCancel([weak = self->weak_from_this(), raw = waiter.get()] {
                if (auto state = weak.lock())
                    state->consumerCancelled(raw);
            });
        }
        std::exception_ptr failure;
        try {
            co_return co_await waiter->wait(true);
        } catch (const CancellationError&) {
            failure = std::current_exception();
        }
        // The consumer's own cancellation ends the stream quietly; a producer's
        // CancellationError is its error like any other.
        if (co_await isCancelled())
            co_return std::nullopt;
        std::rethrow_exception(failure);
    }

private:
    StreamYieldResult buffer(T value)
    {
        const auto limit = std::size_t(std::max(0, m_policy.limit()));
        switch (m_policy.kind()) {
        case BufferingPolicy::Kind::unbounded:
            break;
        case BufferingPolicy::Kind::bufferingNewest:
            if (limit == 0)
                return StreamYieldResult::dropped;
            if (m_buffer.size() >= limit) {
                m_buffer.pop_front();
                m_buffer.push_back(std::move(value));
                return StreamYieldResult::dropped;
            }
            break;
        case BufferingPolicy::Kind::bufferingOldest:
            if (m_buffer.size() >= limit)
                return StreamYieldResult::dropped;
            break;
        }
        m_buffer.push_back(std::move(value));
        return StreamYieldResult::enqueued;
    }

    // Completes the waiter at once when an element or the end is there; otherwise parks it.
    bool take(const std::shared_ptr<Waiter<std::optional<T>>>& waiter)
    {
        std::lock_guard lock(m_mutex);
        Q_ASSERT(!m_consumer);
        if (!m_buffer.empty()) {
            waiter->resume(std::move(m_buffer.front()));
            m_buffer.pop_front();
            return true;
        }
        if (m_termination) {
            takeEnd(waiter);
            return true;
        }
        m_consumer = waiter;
        return false;
    }

    void takeEnd(const std::shared_ptr<Waiter<std::optional<T>>>& waiter)
    {
        if (m_failure)
            waiter->resumeThrowing(std::exchange(m_failure, nullptr));
        else
            waiter->resume(std::nullopt);
    }

    void consumerCancelled(const Waiter<std::optional<T>>* waiter)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_consumer.get() == waiter)
                m_consumer.reset();
        }
        cancel();
    }

    // The termination handler runs on the main thread.
    static void notify(std::function<void(StreamTermination)> onTermination, StreamTermination termination)
    {
        if (!onTermination)
            return;
        if (isMainThread())
            onTermination(termination);
        else
            postToMainThread([onTermination = std::move(onTermination), termination] { onTermination(termination); });
    }

    std::mutex m_mutex;
    const BufferingPolicy m_policy;
    std::deque<T> m_buffer;
    std::optional<StreamTermination> m_termination;
    std::exception_ptr m_failure;
    std::shared_ptr<Waiter<std::optional<T>>> m_consumer;
    std::function<void(StreamTermination)> m_onTermination;
};

// Finishes the stream when the last copy of its continuation goes away.
template <class T>
class StreamProducer {
public:
    explicit StreamProducer(std::shared_ptr<StreamState<T>> state)
        : state(std::move(state))
    {
    }
    ~StreamProducer() { state->finish(nullptr); }
    StreamProducer(const StreamProducer&) = delete;
    StreamProducer& operator=(const StreamProducer&) = delete;

    const std::shared_ptr<StreamState<T>> state;
};

} // namespace detail

// A single-consumer asynchronous sequence. The consumer awaits next() on the main
// thread; the producer feeds it through a Continuation from any thread. Ending the
// stream from the consumer side (cancel(), dropping the stream, or cancelling the
// consuming task) runs the termination handler once and makes yield() report
// `terminated`.
template <class T>
class AsyncStream {
public:
    using BufferingPolicy = lv::BufferingPolicy;
    using Termination = StreamTermination;
    using YieldResult = StreamYieldResult;

    class Continuation {
    public:
        YieldResult yield(T value) const { return m_producer->state->yield(std::move(value)); }
        void finish() const { m_producer->state->finish(nullptr); }
        void finish(const Error& error) const
        {
            try {
                error.raise();
            } catch (...) {
                m_producer->state->finish(std::current_exception());
            }
        }
        // Runs once, on the main thread, when the stream finishes or its consumer ends it.
        void setOnTermination(std::function<void(Termination)> onTermination) const
        {
            m_producer->state->setOnTermination(std::move(onTermination));
        }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<detail::StreamState<T>> state)
            : m_producer(std::make_shared<detail::StreamProducer<T>>(std::move(state)))
        {
        }
        std::shared_ptr<detail::StreamProducer<T>> m_producer;
    };

    static std::pair<AsyncStream, Continuation> make(BufferingPolicy policy = BufferingPolicy::unbounded())
    {
        auto state = std::make_shared<detail::StreamState<T>>(policy);
        return {AsyncStream(state), Continuation(state)};
    }

    AsyncStream() = default;
    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            end();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~AsyncStream() { end(); }

    // The next element, or nullopt once the stream has ended; rethrows the producer's
    // error once. When the consuming task is cancelled, also while it waits, the stream
    // ends and next() returns nullopt: a loop over the stream ends quietly, and the
    // consumer checks cancellation after it where that matters.
    Task<std::optional<T>> next() const { return detail::StreamState<T>::next(m_state); }

    void cancel() const { m_state->cancel(); }

private:
    explicit AsyncStream(std::shared_ptr<detail::StreamState<T>> state)
        : m_state(std::move(state))
    {
    }
    void end()
    {
        if (m_state)
            std::exchange(m_state, {})->cancel();
    }

    std::shared_ptr<detail::StreamState<T>> m_state;
};

} // namespace lv
