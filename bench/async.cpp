#include "platform/async/serialqueue.h"
#include "platform/async/spawn.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
