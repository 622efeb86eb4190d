#pragma once

#include "platform/async/blockingcall.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace lv {

enum class QualityOfService { userInteractive, userInitiated, utility, background };

// A serial queue: closures run one at a time, in submission order, on one thread
// of its own named after the label. Destroying the queue runs what is queued, then
// stops the thread; so does endAll() for every queue at the end of the process.
class SerialQueue {
public:
    explicit SerialQueue(QString label, QualityOfService qualityOfService = QualityOfService::utility);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString label() const;
    QualityOfService qualityOfService() const;
    // True on the queue's own thread.
    bool isCurrent() const;

    // Once the queue has ended, fn is dropped unrun (with a warning).
    void async(std::function<void()> fn);

    // co_await run(fn): fn runs on the queue (always to its end); the awaiting task
    // resumes on the main thread with its result or exception.
    template <class F>
    Task<std::invoke_result_t<F&>> run(F fn)
    {
        return detail::blockingCall(std::move(fn), [this](std::function<void()> job) { async(std::move(job)); });
    }

    // Blocks the calling thread until fn has run on the queue; throws CancellationError
    // once the queue has ended.
    template <class F>
    std::invoke_result_t<F&> sync(F fn)
    {
        using R = std::invoke_result_t<F&>;
        detail::Outcome<R> outcome;
        runAndWait([&] {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    outcome.setValue();
                } else {
                    outcome.setValue(fn());
                }
            } catch (...) {
                outcome.setError(std::current_exception());
            }
        });
        return outcome.take();
    }

    // Ends every queue alive: each runs what it holds, then its thread stops; closures
    // handed over afterwards are dropped. For the end of the process, while the
    // application object is still there for what they run; waits at most the bound.
    static void endAll(std::chrono::milliseconds bound);

    // The name the queue's thread carries (at most 15 bytes, the kernel's limit).
    static QByteArray threadName(const QString& label);

private:
    class Worker;

    void runAndWait(const std::function<void()>& fn);

    std::unique_ptr<Worker> m_worker;
};

} // namespace lv
