/*
 * Times the export manager's queue with fakes in place of the real services, so that the
 * bookkeeping is what remains to measure. Each iteration builds a fresh Harness and fills its
 * queue with the timer paused, then resumes the timer for the step under test. One benchmark
 * drains the queue through the event loop; the other two empty a full queue, once through the
 * manager and once by calling the queue coordinator directly.
 */
#include "export/exportmanagerfakes.h"
#include "export/manualmainloopactivityobserver.h"

#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/recordingsignposter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPlacements = 1'000;

// Job i belongs to month slot i % 1,000, counted from January 2000: i = 14 gives
// "timeline:2001-03", and i = 1,014 gives it again. The first 1,000 jobs thus cover each placement
// once, which the stop benchmarks rely on.
QList<lv::ExportJob> makeJobs(int count)
{
    QList<lv::ExportJob> jobs;
    jobs.reserve(count);
    for (int i = 0; i < count; ++i) {
        lv::ExportPlacement placement;
        const int slot = i % kPlacements;
        placement.id
            = QStringLiteral("timeline:%1-%2").arg(2000 + slot / 12).arg(1 + slot % 12, 2, 10, QLatin1Char('0'));
        jobs.append(lv::ExportJob{QStringLiteral("asset-%1").arg(i), placement, {}});
    }
    return jobs;
}

// A manager over stores, a destination and a per-asset export that all answer at once.
struct Harness {
    Harness()
        : manager(lv::ExportManager::Services{
            destination,
            records,
            &jobs,
            defaults,
            [](lv::ImportCoordinating::Host&, lv::ExportQueueCoordinator&) {
                return std::make_unique<lv::test::FakeImportCoordinator>();
            },
            {signposter, std::make_unique<lv::test::ManualMainLoopActivityObserver>(), lv::uptimeNanoseconds},
            std::make_shared<lv::test::CountingRunActivity>(),
            nullptr,
            nullptr,
            {},
        })
    {
    }

    lv::test::FakeExportDestination destination;
    lv::test::FakeExportRecordStores records;
    lv::test::ScriptedJobExporter jobs;
    lv::InMemoryUserDefaults defaults;
    lv::RecordingSignposter signposter{false};
    // Declared last so that the members handed to its services are constructed before it and
    // destroyed after it.
    lv::ExportManager manager;
};

// The job runner's own cost around a per-asset export that has nothing to do.
void runJobWithNothingToSave(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<lv::ExportJob> jobs = makeJobs(count);
    for (auto _ : state) {
        state.PauseTiming();
        Harness harness;
        harness.manager.queueCoordinator().enqueue(jobs);
        state.ResumeTiming();

        harness.manager.queueCoordinator().startProcessingIfNeeded();
        // Jobs advance through the event loop; waiting for events avoids spinning between them.
        while (harness.manager.hasExportWork())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        // Guards against a run that ends early and would look fast.
        if (harness.jobs.exported.size() != count)
            state.SkipWithError("not every job was exported");
    }
    // Inverted rate, so it reads as time per job: 10,000 jobs in 50 ms show as 5 microseconds.
    state.counters["perJob"]
        = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(runJobWithNothingToSave)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A stop with 100,000 jobs queued and 1,000 month states held.
void stopWithAFullQueue(benchmark::State& state)
{
    const QList<lv::ExportJob> jobs = makeJobs(100'000);
    for (auto _ : state) {
        state.PauseTiming();
        Harness harness;
        // Asks for one state per placement, which works because the first 1,000 jobs all have
        // different ones.
        for (int i = 0; i < kPlacements; ++i)
            harness.manager.queueCoordinator().monthState(jobs[i].placement.id);
        harness.manager.queueCoordinator().enqueue(jobs);
        state.ResumeTiming();

        harness.manager.destinationDidChange();

        // An incomplete stop must not pass as a quick one.
        if (harness.manager.queueCount() != 0 || harness.manager.queueCoordinator().knownJobCount() != 0)
            state.SkipWithError("the stop left jobs behind");
    }
}
BENCHMARK(stopWithAFullQueue)->Unit(benchmark::kMillisecond)->Iterations(5);

// The month queue's own part of that stop, for comparison.
void queueCancelOfAFullQueue(benchmark::State& state)
{
    const QList<lv::ExportJob> jobs = makeJobs(100'000);
    for (auto _ : state) {
        state.PauseTiming();
        Harness harness;
        lv::ExportQueueCoordinator& queue = harness.manager.queueCoordinator();
        // Keep this setup equal to stopWithAFullQueue; otherwise the two times can't be compared.
        for (int i = 0; i < kPlacements; ++i)
            queue.monthState(jobs[i].placement.id);
        queue.enqueue(jobs);
        state.ResumeTiming();

        queue.advanceGeneration();
        queue.cancelAll();
        queue.resetCounters();
    }
}
BENCHMARK(queueCancelOfAFullQueue)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
