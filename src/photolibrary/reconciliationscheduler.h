#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace lv {

class ApplicationActivation;
class AutoSyncCancellable;
class AutoSyncClock;

// The safety net of the persistent-change catch-up: while started, reconciles
// every `interval` seconds (tick to tick) and whenever the application becomes
// active, which leaves the timer's rhythm alone. Main thread.
class ReconciliationScheduler : public QObject {
    Q_OBJECT

public:
    static constexpr double kDefaultInterval = 900.0;

    ReconciliationScheduler(std::shared_ptr<AutoSyncClock> clock, double interval, std::function<void()> onReconcile,
                            ApplicationActivation* activation, QObject* parent = nullptr);
    ~ReconciliationScheduler() override;

    void start();
    void stop();
    bool isStarted() const { return m_isStarted; }

private:
    void scheduleTick();
    void tick();

    const std::shared_ptr<AutoSyncClock> m_clock;
    const double m_interval;
    const std::function<void()> m_onReconcile;
    const QPointer<ApplicationActivation> m_activation;
    std::shared_ptr<AutoSyncCancellable> m_pendingTick;
    QMetaObject::Connection m_becomeActiveObserver;
    bool m_isStarted = false;
};

} // namespace lv
