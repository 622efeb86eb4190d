#include "platform/async/serialqueue.h"
#include "platform/async/spawn.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

// Runs the benchmark loop inside a main-thread task, so each iteration measures one
// full trip through the event loop.
void runOnMainLoop(benchmark::State& state, std::function<lv::Task<>(benchmark::State&)> loop)
{
    const auto driver = lv::spawn([&]() -> lv::Task<> { co_await loop(state); });
    while (!driver.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void spawnAndAwaitRoundTrip(benchmark::State& state)
{
    runOnMainLoop(state, [](benchmark::State& s) -> lv::Task<> {
        for (auto _ : s) {
            const auto handle = lv::spawn([]() -> lv::Task<int> { co_return 1; });
            benchmark::DoNotOptimize(co_await handle.value());
        }
    });
}
BENCHMARK(spawnAndAwaitRoundTrip);

void serialQueueRunRoundTrip(benchmark::State& state)
{
    lv::SerialQueue queue(QStringLiteral("com.lumvale.app.bench"), lv::QualityOfService::userInitiated);
    runOnMainLoop(state, [&queue](benchmark::State& s) -> lv::Task<> {
        for (auto _ : s)
            benchmark::DoNotOptimize(co_await queue.run([] { return 1; }));
    });
}
BENCHMARK(serialQueueRunRoundTrip);

// Many tasks resuming at once must leave the main loop responsive: a 1 ms timer
// stands for the rest of what the loop serves, and the longest gap between two of
// its firings is reported beside the time the whole batch takes.
void manyTasksKeepTheLoopResponsive(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const int taskCount = int(state.range(0));
    lv::SerialQueue queue(QStringLiteral("com.lumvale.app.bench"), lv::QualityOfService::userInitiated);
    double longestGap = 0;
    double firings = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        auto lastTick = Clock::now();
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto tick = Clock::now();
            longestGap = std::max(longestGap, milliseconds(tick - lastTick));
            lastTick = tick;
            ++firings;
        });
        ticker.start(1);
        int finished = 0;
        for (int i = 0; i < taskCount; ++i) {
            lv::spawn([&]() -> lv::Task<> {
                co_await queue.run([] {});
                if (++finished == taskCount)
                    loop.quit();
            });
        }
        loop.exec();
        longestGap = std::max(longestGap, milliseconds(Clock::now() - lastTick));
    }
    state.counters["longestGapMs"] = longestGap;
    state.counters["timerFirings"] = benchmark::Counter(firings, benchmark::Counter::kAvgIterations);
}
BENCHMARK(manyTasksKeepTheLoopResponsive)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
