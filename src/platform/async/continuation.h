#pragma once

#include "platform/async/waiter.h"

#include <QString>
#include <QtDebug>

#include <functional>

namespace lv {

// A checked continuation: resumed exactly once, from any thread. A task already
// waiting resumes on a later turn of the main event loop; one resumed before it
// waits goes on without waiting, in the same turn. A second resumption is a fatal
// bug; dropping every copy without resuming leaves the task waiting and is logged.
template <class T = void>
class Continuation {
public:
    Continuation(std::shared_ptr<detail::Waiter<T>> waiter, QString function)
        : m_token(std::make_shared<Token>(std::move(waiter), std::move(function)))
    {
    }

    template <class... Args>
    void resume(Args&&... args) const
    {
        m_token->check(m_token->waiter->resume(std::forward<Args>(args)...));
    }
    void resumeThrowing(const Error& error) const { resumeThrowing(error.clone()); }
    void resumeThrowing(std::exception_ptr error) const
    {
        m_token->check(m_token->waiter->resumeThrowing(std::move(error)));
    }

private:
    void resumeThrowing(const std::shared_ptr<const Error>& error) const
    {
        try {
            error->raise();
        } catch (...) {
            resumeThrowing(std::current_exception());
        }
    }

    struct Token {
        Token(std::shared_ptr<detail::Waiter<T>> waiter, QString function)
            : waiter(std::move(waiter))
            , function(std::move(function))
        {
        }
        ~Token()
        {
            if (!waiter->isCompleted())
                qWarning("Continuation of %s was dropped without being resumed", qUtf8Printable(function));
        }
        void check(bool firstResumption) const
        {
            if (!firstResumption)
                qFatal("Continuation of %s was resumed more than once", qUtf8Printable(function));
        }
        std::shared_ptr<detail::Waiter<T>> waiter;
        QString function;
    };

    std::shared_ptr<Token> m_token;
};

// Suspends the current task and calls start with a continuation that resumes it.
template <class T = void>
Task<T> withCheckedContinuation(std::function<void(Continuation<T>)> start, QString function = {})
{
    auto waiter = std::make_shared<detail::Waiter<T>>();
    start(Continuation<T>(waiter, std::move(function)));
    co_return co_await waiter->wait(false);
}

} // namespace lv
