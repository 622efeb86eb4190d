#pragma once

#include "platform/async/waiter.h"

#include <functional>
#include <type_traits>

namespace lv::detail {

// Hands fn to submit (which runs it on some other thread) at once; the waiter
// gets fn's result or exception.
template <class F, class Submit>
std::shared_ptr<Waiter<std::invoke_result_t<F&>>> submitBlocking(F fn, Submit submit)
{
    using R = std::invoke_result_t<F&>;
    auto waiter = std::make_shared<Waiter<R>>();
    auto job = std::make_shared<F>(std::move(fn));
    submit(std::function<void()>([waiter, job] {
        Outcome<R> outcome;
        try {
            if constexpr (std::is_void_v<R>) {
                (*job)();
                outcome.setValue();
            } else {
                outcome.setValue((*job)());
            }
        } catch (...) {
            outcome.setError(std::current_exception());
        }
        waiter->complete(std::move(outcome));
    }));
    return waiter;
}

template <class T>
Task<T> awaitBlocking(std::shared_ptr<Waiter<T>> waiter)
{
    co_return co_await waiter->wait(false);
}

// Hands fn to submit when the task is awaited, and resumes the awaiting task on
// the main thread with fn's result or exception.
template <class F, class Submit>
Task<std::invoke_result_t<F&>> blockingCall(F fn, Submit submit)
{
    auto waiter = submitBlocking(std::move(fn), std::move(submit));
    co_return co_await waiter->wait(false);
}

} // namespace lv::detail
