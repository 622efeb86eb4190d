#pragma once

#include "platform/async/continuation.h"
#include "platform/async/task.h"

#include <deque>
#include <memory>

namespace lv {

// Lets decodes in by the pixels each holds before it scales, up to a budget, in
// the order they ask: a camera picture takes tens of megabytes until then, and
// the pool would run one per core. A decode larger than the budget goes in alone.
// Main thread only.
class DecodeGate {
public:
    // About three 12-megapixel pictures, shared by every image manager.
    static constexpr qint64 kSharedPixelBudget = 40'000'000;
    static DecodeGate& shared();

    explicit DecodeGate(qint64 pixelBudget);
    DecodeGate(const DecodeGate&) = delete;
    DecodeGate& operator=(const DecodeGate&) = delete;

    // A place in the gate, given back when the last copy goes.
    class Pass {
    public:
        Pass() = default;

    private:
        friend class DecodeGate;
        struct Held;
        explicit Pass(std::shared_ptr<Held> held)
            : m_held(std::move(held))
        {
        }
        std::shared_ptr<Held> m_held;
    };

    // Resumes once the pixels fit beside the decodes already in; at once for none.
    Task<Pass> enter(qint64 pixels);
    qint64 admittedPixels() const { return m_admitted; }
    qsizetype waitingCount() const { return qsizetype(m_waiting.size()); }

private:
    struct Waiter {
        qint64 pixels;
        Continuation<Pass> continuation;
    };

    bool fits(qint64 pixels) const;
    Pass admit(qint64 pixels);
    void leave(qint64 pixels);

    qint64 m_budget;
    qint64 m_admitted = 0;
    std::deque<Waiter> m_waiting;
    std::shared_ptr<DecodeGate*> m_self = std::make_shared<DecodeGate*>(this);
};

} // namespace lv
