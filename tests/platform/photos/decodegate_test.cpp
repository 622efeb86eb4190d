/*
 * Exercises admission through the decode gate by pixel count. Entrants starts one coroutine per
 * request and parks the pass it obtains in a list, where a filled entry means that decode is
 * inside. Resetting an entry gives the pass back, and settle lets waiting coroutines run on before
 * the test looks again.
 */
#include "support/asynctest.h"

#include "platform/async/spawn.h"
#include "platform/photos/decodegate.h"

#include <QList>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace lv {
namespace {

// Decodes asking the gate in turn; each holds its pass until let go.
class Entrants {
public:
    explicit Entrants(DecodeGate& gate)
        : m_gate(gate)
    {
    }

    void ask(const QList<qint64>& pixels)
    {
        for (const qint64 each : pixels) {
            // The empty slot is added before the coroutine starts, because a request that fits may
            // fill it at once.
            const qsizetype index = m_passes->size();
            m_passes->append(std::nullopt);
            spawn([gate = &m_gate, passes = m_passes, each, index]() -> Task<void> {
                auto entering = gate->enter(each);
                (*passes)[index] = co_await std::move(entering);
            });
        }
        test::settle();
    }
    void letGo(qsizetype index)
    {
        (*m_passes)[index].reset();
        test::settle();
    }
    // The indices of the decodes holding a pass.
    QList<qsizetype> in() const
    {
        QList<qsizetype> holding;
        for (qsizetype i = 0; i < m_passes->size(); ++i) {
            if ((*m_passes)[i])
                holding.append(i);
        }
        return holding;
    }

private:
    DecodeGate& m_gate;
    // Shared with the coroutines, so the list outlives this object if one of them still refers to
    // it.
    std::shared_ptr<QList<std::optional<DecodeGate::Pass>>> m_passes
        = std::make_shared<QList<std::optional<DecodeGate::Pass>>>();
};

TEST(DecodeGateTest, DecodesGoInWhileTheirPixelsFitAndInTheOrderTheyAsked)
{
    struct Case {
        const char* name;
        QList<qint64> pixels;
        QList<qsizetype> inAtFirst;
        qsizetype letGo;
        QList<qsizetype> inAfter;
    };
    // With a budget of 100, 60 and 30 go in, while 20 would make 110 and waits. Once 60 leaves, 30
    // + 20 + 10 fit together. A request of 150 needs an empty gate, and one of 0 passes even while
    // 20 is queued.
    const Case cases[] = {
        // The third waits, and the fourth behind it although it would fit.
        {"over the budget", {60, 30, 20, 10}, {0, 1}, 0, {1, 2, 3}},
        {"one larger than the budget goes in alone", {150, 10}, {0}, 0, {1}},
        {"a large one waits for the gate to empty", {10, 150, 10}, {0}, 0, {1}},
        {"nothing large never waits", {90, 20, 0}, {0, 2}, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeGate gate(100);
        Entrants entrants(gate);
        entrants.ask(c.pixels);
        EXPECT_EQ(entrants.in(), c.inAtFirst);
        entrants.letGo(c.letGo);
        EXPECT_EQ(entrants.in(), c.inAfter);
        while (!entrants.in().isEmpty())
            entrants.letGo(entrants.in().first());
        EXPECT_EQ(gate.admittedPixels(), 0);
        EXPECT_EQ(gate.waitingCount(), 0);
    }
}

} // namespace
} // namespace lv
