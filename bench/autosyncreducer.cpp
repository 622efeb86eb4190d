// Auto Export reducer figures: library and destination events over a destination
// with 100,000 outstanding retry entries and four full dirty scopes, the same
// without retry entries, and the retry timer and retry state over 100,000 entries.
#include "autoexport/autosyncreducer.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>

namespace lv {
namespace {

using State = AutoSyncReducer::State;

// A fixed instant handed to the reducer as its time, so each retry date below is a known offset
// from it and no clock reading enters the figures.
const Date kNow(800000000.0);
const QString kDestination = QStringLiteral("destination");

QString assetId(int index)
{
    // The index becomes eight upper-case hex digits padded with zeros, so 26 gives
    // 0000001A-0000-L0-001 and no two indexes share an id.
    return QStringLiteral("%1-0000-L0-001").arg(index, 8, 16, QChar(u'0')).toUpper();
}

AutoSyncRetryState retryState(int entries, Date nextEligibleAt)
{
    QList<AutoSyncRetryState::Item> items;
    for (int index = 0; index < entries; ++index) {
        // Odd indexes go to the timeline and even ones to an album, so index % 50 yields just the
        // 25 even numbers p0 to p48. Index 602 becomes album:p2, eligible 2 seconds after
        // nextEligibleAt, since the offsets wrap every 600 entries.
        const QString key = index % 2 ? QStringLiteral("timeline") : QStringLiteral("album:p%1").arg(index % 50);
        items.append({{key, assetId(index), QStringLiteral("original")},
                      {AutoSyncFailureCategory::photoKitTransient, QStringLiteral("PhotoLibrary:3169"), 1, kNow, kNow,
                       nextEligibleAt.addingSeconds(index % 600)}});
    }
    return AutoSyncRetryState::fromItems(std::move(items));
}

State benchState(int retryEntries)
{
    State state = State::initial();
    state.enabled = true;
    state.current = AutoSyncState::idle();
    state.destination.stableId = kDestination;
    state.destination.isAvailable = true;
    state.scopeSelection = {true, true, true, true};
    AutoSyncDirtyState dirty;
    for (const AutoExportLibraryScope scope : allAutoExportLibraryScopes()) {
        ScopeDirtyState entry;
        // Filling up to the reducer's own limit makes each scope full, so an event that adds ids
        // meets a set with no room left.
        for (int index = 0; index < AutoSyncReducer::kMaximumPendingAssetIds; ++index)
            entry.pendingAssetIds.insert(assetId(index));
        dirty.setState(entry, scope);
    }
    state.dirtyStateByDestination.insert(kDestination, dirty);
    // The entries come due between 30 and 629 seconds after kNow, so none is due for the
    // benchmarks that run at kNow.
    state.retryStateByDestination.insert(kDestination, retryState(retryEntries, kNow.addingSeconds(30)));
    // The timer already asked for, as after the retry state arrived.
    state = AutoSyncReducer::reduce(state, AutoSyncEvent::ImportStateChanged{false}, kNow).state;
    return state;
}

void run(benchmark::State& bench, const State& state, const AutoSyncEvent& event, Date now)
{
    for (auto _ : bench) {
        // The input state is const and the result is dropped, so each pass measures the same step
        // from the same start. The step is destroyed at the end of the loop body, inside the
        // timing.
        auto step = AutoSyncReducer::reduce(state, event, now);
        benchmark::DoNotOptimize(step);
    }
}

// The same with the result freed outside the timing, for steps that build large maps.
void runFreeingOutside(benchmark::State& bench, const State& state, const std::function<AutoSyncEvent()>& makeEvent,
                       Date now)
{
    for (auto _ : bench) {
        bench.PauseTiming();
        const AutoSyncEvent event = makeEvent();
        bench.ResumeTiming();
        // The optional lets the step be destroyed by reset() while the timer is paused, rather
        // than at the end of the loop body, after timing has resumed.
        std::optional<AutoSyncReducer::Step> step = AutoSyncReducer::reduce(state, event, now);
        bench.PauseTiming();
        step.reset();
        bench.ResumeTiming();
    }
}

AutoSyncEvent photosChanged()
{
    PhotoLibraryPersistentChangeEvent change;
    // The NEW- prefix cannot match an assetId() value, which starts with a hex digit, so all 100
    // ids are new to the dirty scopes.
    for (int index = 0; index < 100; ++index)
        change.insertedLocalIdentifiers.insert(QStringLiteral("NEW-%1").arg(index));
    change.observedAt = kNow;
    return AutoSyncEvent::PhotosChanged{change};
}

void photosChangedEvent(benchmark::State& bench)
{
    run(bench, benchState(int(bench.range(0))), photosChanged(), kNow);
}
BENCHMARK(photosChangedEvent)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

void unchangedDestinationEvent(benchmark::State& bench)
{
    const State state = benchState(int(bench.range(0)));
    // The event carries the destination the state already holds, so this measures a report that
    // changes nothing.
    run(bench, state, AutoSyncEvent::DestinationChanged{state.destination}, kNow);
}
BENCHMARK(unchangedDestinationEvent)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

void retryTimerFiredAllDue(benchmark::State& bench)
{
    // An hour after kNow lies past the latest entry at 629 seconds, so all 100,000 are due at
    // once.
    runFreeingOutside(
        bench, benchState(100000), [] { return AutoSyncEvent::RetryTimerFired{}; }, kNow.addingSeconds(3600));
}
BENCHMARK(retryTimerFiredAllDue)->Unit(benchmark::kMillisecond);

void retryStateChangedEvent(benchmark::State& bench)
{
    const State state = benchState(0);
    const AutoSyncRetryState entries = retryState(100000, kNow.addingSeconds(60));
    // Each event brings a state of its own, as a new recording does: nothing is known of it yet.
    runFreeingOutside(
        bench, state,
        [&] {
            QList<AutoSyncRetryState::Item> fresh = entries.items();
            // Qt lists share their storage until written to; detaching gives this event's list its
            // own copy, made while the timer is paused.
            fresh.detach();
            return AutoSyncEvent::RetryStateChanged{kDestination, AutoSyncRetryState::fromItems(std::move(fresh))};
        },
        kNow);
}
BENCHMARK(retryStateChangedEvent)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lv
