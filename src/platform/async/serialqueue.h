#pragma once

#include "platform/async/blockingcall.h"

#include <QString>

#include <functional>
#include <memory>

namespace lv {

enum class QualityOfService { userInteractive, userInitiated, utility, background };

// A serial queue: closures run one at a time, in submission order, on one thread
// of its own named after the label. Destroying the queue runs what is queued, then
// stops the thread.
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

    void async(std::function<void()> fn);

    // co_await run(fn): fn runs on the queue (always to its end); the awaiting task
    // resumes on the main thread with its result or exception.
    template <class F>
    Task<std::invoke_result_t<F&>> run(F fn)
    {
        return detail::blockingCall(std::move(fn), [this](std::function<void()> job) { async(std::move(job)); });
    }

    // Blocks the calling thread until fn has run on the queue.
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

    // The name the queue's thread carries (at most 15 bytes, the kernel's limit).
    static QByteArray threadName(const QString& label);

private:
    class Worker;

    void runAndWait(const std::function<void()>& fn);

    std::unique_ptr<Worker> m_worker;
};

} // namespace lv
