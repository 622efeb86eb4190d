/*
 * Measures the export queue and the instrumentation beside it: the cost per job of draining a
 * large queue, of the watchdog's bookkeeping and poll hook, and of writing one measurement line.
 * The queue runs against a host whose jobs end without suspending, and the benchmark turns the Qt
 * event loop until the queue reports its drain through that host. The watchdog is driven once by
 * hand and once through GLib's poll function, so the two costs can be read apart.
 */
#include "export/exportqueuecoordinator.h"
#include "export/manualmainloopactivityobserver.h"

#include "platform/async/glibmainloopactivityobserver.h"
#include "platform/core/recordingsignposter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr int kJobs = 100'000;
constexpr int kPlacements = 1'000;

// Runs every job at once and notes the drain.
class ImmediateHost : public lv::ExportQueueCoordinator::Host {
public:
    bool isPreparingExport() const override { return false; }
    lv::Task<void> runJob(lv::ExportJob, qint64) override { co_return; }
    void pauseReasonDidChange(std::optional<lv::ExportPauseReason>) override {}
    void jobDidStart(const lv::ExportJob&) override {}
    void clearCurrentJob() override {}
    void queueDidStopProcessing() override {}
    void queueDidDrain() override { drained = true; }
    void beginProgressUpdate() override {}
    void endProgressUpdate() override {}

    // Set by the queue's callback and read by the loop in queueDrain. Nothing resets it, so each
    // iteration needs a new host.
    bool drained = false;
};

QList<lv::ExportJob> makeJobs()
{
    QList<lv::ExportJob> jobs;
    jobs.reserve(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        lv::ExportPlacement placement;
        // Jobs cycle through the months, so neighbours differ in placement: job 1,013 has slot 13,
        // which is 2001-02, and the last slot, 999, is 2083-04.
        const int slot = i % kPlacements;
        placement.id =
            QStringLiteral("timeline:%1-%2").arg(2000 + slot / 12).arg(1 + slot % 12, 2, 10, QLatin1Char('0'));
        jobs.append(lv::ExportJob{QStringLiteral("asset-%1").arg(i), placement, {}});
    }
    return jobs;
}

// 100,000 jobs through a host that returns at once, with 1,000 month states held.
void queueDrain(benchmark::State& state)
{
    const QList<lv::ExportJob> jobs = makeJobs();
    lv::RecordingSignposter signposter(false);
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_shared<ImmediateHost>();
        auto queue = lv::ExportQueueCoordinator::create(host, nullptr, false,
            {signposter, std::make_unique<lv::test::ManualMainLoopActivityObserver>(), lv::uptimeNanoseconds});
        for (const lv::ExportJob& job : jobs)
            queue->monthState(job.placement.id);
        state.ResumeTiming();

        queue->enqueue(jobs);
        queue->startProcessingIfNeeded();
        // The flag is tested first because waiting blocks until an event arrives; a drain already
        // reported must not wait for another.
        while (!host->drained)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        if (queue->storedJobCount() != 0 || queue->knownJobCount() != 0 || queue->totalJobsCompleted() != kJobs)
            state.SkipWithError("the queue kept jobs after its drain");
    }
    // The rate counts kJobs for each iteration and is then inverted into seconds per job: three
    // iterations in 0.6 s are 500,000 jobs a second, shown as 2 µs.
    state.counters["perJob"] = benchmark::Counter(kJobs, benchmark::Counter::kIsIterationInvariantRate
        | benchmark::Counter::kInvert);
}
BENCHMARK(queueDrain)->Unit(benchmark::kMillisecond)->Iterations(3);

// One wake-up and one sleep of the loop as the watchdog handles them, clock reads included.
void watchdogTurn(benchmark::State& state)
{
    auto observer = std::make_unique<lv::test::ManualMainLoopActivityObserver>();
    // Taken before the move empties the unique_ptr; the pointer is usable only while the watchdog
    // keeps the observer.
    lv::test::ManualMainLoopActivityObserver* loop = observer.get();
    lv::ExportRunWatchdog watchdog(true, {}, std::move(observer), lv::uptimeNanoseconds);
    watchdog.start();
    for (auto _ : state) {
        loop->wakeUp();
        loop->fallAsleep();
    }
    benchmark::DoNotOptimize(watchdog.counts());
}
BENCHMARK(watchdogTurn);

// A poll of the default main context on a ready descriptor, with or without the hook.
void mainContextPoll(benchmark::State& state)
{
    // The counter starts at 1 and is never read, so the descriptor stays readable and each poll
    // returns at once instead of waiting out its 1,000 ms.
    const int ready = eventfd(1, EFD_CLOEXEC);
    GPollFD fd{ready, G_IO_IN, 0};
    auto observer = std::make_unique<lv::GLibMainLoopActivityObserver>();
    lv::ExportRunWatchdog watchdog(state.range(0) != 0, {}, std::move(observer), lv::uptimeNanoseconds);
    watchdog.start();
    // Fetched after start(), so that a poll function installed by then is the one measured.
    const GPollFunc poll = g_main_context_get_poll_func(g_main_context_default());
    for (auto _ : state)
        benchmark::DoNotOptimize(poll(&fd, 1, 1000));
    watchdog.stop();
    close(ready);
}
BENCHMARK(mainContextPoll)->ArgName("watched")->Arg(0)->Arg(1);

// Building and serialising one "turn" line, handed to a sink that drops it.
void measurementLine(benchmark::State& state)
{
    qsizetype bytes = 0;
    auto measurements = lv::ExportMeasurements::create(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
        lv::uptimeNanoseconds, [&bytes](const QString& line) { bytes += line.size(); });
    measurements->runBegin(false, false);
    for (auto _ : state)
        measurements->emitEvent(QStringLiteral("turn"), {{QStringLiteral("durationNs"), 16'000'001}});
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(measurementLine);

} // namespace
