/*
 * Admits decodes against a pixel budget and queues the rest first come, first served. Each
 * admission hands out a pass whose shared state returns the pixels when its last copy goes, which
 * in turn lets waiting decodes in.
 */
#include "platform/photos/decodegate.h"

#include "platform/async/mainthread.h"

namespace lv {

struct DecodeGate::Pass::Held {
    // Weak, so a pass that outlives its gate gives nothing back.
    std::weak_ptr<DecodeGate*> gate;
    qint64 pixels = 0;

    ~Held()
    {
        if (const std::shared_ptr<DecodeGate*> alive = gate.lock())
            (*alive)->leave(pixels);
    }
};

DecodeGate& DecodeGate::shared()
{
    static DecodeGate gate(kSharedPixelBudget);
    return gate;
}

DecodeGate::DecodeGate(qint64 pixelBudget)
    : m_budget(pixelBudget)
{
}

Task<DecodeGate::Pass> DecodeGate::enter(qint64 pixels)
{
    assertMainThread();
    // A decode of nothing large never queues behind the large ones.
    if (pixels <= 0)
        co_return Pass();
    // A small request also waits behind a queue, otherwise it could keep overtaking a large one.
    if (m_waiting.empty() && fits(pixels))
        co_return admit(pixels);
    auto waiting = withCheckedContinuation<Pass>(
        [this, pixels](Continuation<Pass> continuation) { m_waiting.push_back({pixels, continuation}); },
        QStringLiteral("DecodeGate::enter"));
    co_return co_await std::move(waiting);
}

bool DecodeGate::fits(qint64 pixels) const
{
    // With a budget of 40 million and 24 million admitted, 20 million more must wait; 60 million
    // enters only when nothing is admitted.
    return m_admitted == 0 || m_admitted + pixels <= m_budget;
}

DecodeGate::Pass DecodeGate::admit(qint64 pixels)
{
    m_admitted += pixels;
    auto held = std::make_shared<Pass::Held>();
    held->gate = m_self;
    held->pixels = pixels;
    return Pass(std::move(held));
}

void DecodeGate::leave(qint64 pixels)
{
    m_admitted -= pixels;
    while (!m_waiting.empty() && fits(m_waiting.front().pixels)) {
        // Taken off the queue and counted before it resumes, since the resumed code may use the
        // gate again.
        const Waiter next = m_waiting.front();
        m_waiting.pop_front();
        next.continuation.resume(admit(next.pixels));
    }
}

} // namespace lv
