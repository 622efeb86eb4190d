/*
 * Times the main loop from each wake-up to the next moment it is about to sleep. The observer's
 * callback drives it: a wake-up stores a start reading, and the other activity closes the turn,
 * which feeds the tallies and, in a measured run, an event. start() clears the tallies, and stop()
 * closes the turn still open before it logs them.
 */
#include "export/exportrunwatchdog.h"

#include "platform/async/mainthread.h"

namespace lv {

namespace {
constexpr quint64 kMeasuredTurnNanoseconds = 16'000'000;
}

void ExportRunWatchdog::TurnCounts::record(double milliseconds)
{
    // The bounds nest: a 120 ms turn adds one to all three tallies, a 33 ms turn only to the
    // first.
    if (milliseconds > 16)
        ++over16;
    if (milliseconds > 33)
        ++over33;
    if (milliseconds > 100)
        ++over100;
}

ExportRunWatchdog::ExportRunWatchdog(bool enabled, std::weak_ptr<ExportMeasurements> measurements,
    std::unique_ptr<MainLoopActivityObserver> observer, ExportMeasurements::NanosecondClock uptime)
    : m_enabled(enabled)
    , m_measurements(std::move(measurements))
    , m_logger(QStringLiteral("Export.Run"))
    , m_observer(std::move(observer))
    , m_uptime(std::move(uptime))
{
}

ExportRunWatchdog::~ExportRunWatchdog()
{
    // The observer's callback captures this object, so it is stopped before the members go.
    if (m_watching)
        m_observer->stop();
}

void ExportRunWatchdog::start()
{
    assertMainThread();
    if (!m_enabled || m_watching)
        return;
    m_counts = {};
    // The turn that calls start() has no wake-up reading, so it is timed from here.
    m_turnStart = m_uptime();
    m_watching = m_observer->start([this](MainLoopActivityObserver::Activity kind) { activity(kind); });
    // The exchange runs only after a refused start, so the notice appears once per object.
    if (!m_watching && !std::exchange(m_reportedUnwatchable, true))
        m_logger.notice("Main-thread watchdog cannot watch the main loop: it does not run on GLib");
}

void ExportRunWatchdog::stop()
{
    assertMainThread();
    if (!m_watching)
        return;
    // Closes the turn stop() runs in, so that the logged tallies include it.
    endTurn(m_uptime());
    m_observer->stop();
    m_watching = false;
    m_logger.info("Main-thread watchdog turns >16ms=%ld >33ms=%ld >100ms=%ld", m_counts.over16, m_counts.over33,
        m_counts.over100);
}

void ExportRunWatchdog::activity(MainLoopActivityObserver::Activity kind)
{
    assertMainThread();
    const quint64 reading = m_uptime();
    if (kind == MainLoopActivityObserver::Activity::afterWaiting)
        m_turnStart = reading;
    else
        endTurn(reading);
}

void ExportRunWatchdog::endTurn(quint64 reading)
{
    if (!m_turnStart)
        return;
    // The readings are unsigned: one below the start would wrap to a huge duration, so it counts
    // as 0.
    const quint64 duration = reading >= *m_turnStart ? reading - *m_turnStart : 0;
    m_turnStart.reset();
    const std::shared_ptr<ExportMeasurements> measurements = m_measurements.lock();
    if (measurements && measurements->hasActiveRun() && duration > kMeasuredTurnNanoseconds)
        measurements->emitEvent(QStringLiteral("turn"), {{QStringLiteral("durationNs"), qint64(duration)}});
    const double milliseconds = double(duration) / 1'000'000.0;
    m_counts.record(milliseconds);
    if (milliseconds > 100)
        m_logger.info("Main-thread watchdog long turn duration=%.2fms", milliseconds);
}

} // namespace lv
