#pragma once

#include "export/exportmeasurements.h"
#include "platform/async/mainloopactivityobserver.h"
#include "platform/core/logger.h"

#include <QtGlobal>

#include <memory>
#include <optional>

namespace lv {

// An opt-in diagnostic of the main thread while a run is active: times each turn
// of the main loop, from its wake-up to the moment it is about to sleep, counts
// the long ones, logs those over 100 ms and, in a measured run, reports every
// turn over 16 ms as a "turn" event. Changes nothing in an export. Main thread.
class ExportRunWatchdog {
public:
    struct TurnCounts {
        qint64 over16 = 0;
        qint64 over33 = 0;
        qint64 over100 = 0;

        // Each bound is exceeded strictly.
        void record(double milliseconds);
        friend bool operator==(const TurnCounts&, const TurnCounts&) = default;
    };

    ExportRunWatchdog(bool enabled, std::weak_ptr<ExportMeasurements> measurements,
        std::unique_ptr<MainLoopActivityObserver> observer, ExportMeasurements::NanosecondClock uptime);
    ExportRunWatchdog(const ExportRunWatchdog&) = delete;
    ExportRunWatchdog& operator=(const ExportRunWatchdog&) = delete;
    ~ExportRunWatchdog();

    bool isEnabled() const { return m_enabled; }
    bool isWatching() const { return m_watching; }
    const TurnCounts& counts() const { return m_counts; }

    // Both idempotent; a disabled watchdog ignores them.
    void start();
    void stop();

private:
    void activity(MainLoopActivityObserver::Activity activity);
    void endTurn(quint64 reading);

    bool m_enabled;
    std::weak_ptr<ExportMeasurements> m_measurements;
    Logger m_logger;
    std::unique_ptr<MainLoopActivityObserver> m_observer;
    ExportMeasurements::NanosecondClock m_uptime;
    bool m_watching = false;
    bool m_reportedUnwatchable = false;
    std::optional<quint64> m_turnStart;
    TurnCounts m_counts;
};

} // namespace lv
