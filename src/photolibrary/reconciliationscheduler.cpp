/*
 * Calls back on a repeating timer and on each activation between start and stop. Each tick arms
 * the next one, and stop cancels the pending tick and drops the activation connection, after which
 * start can be called again.
 */
#include "photolibrary/reconciliationscheduler.h"

#include "persistence/autoexport/autosynccancellable.h"
#include "persistence/autoexport/autosyncclock.h"
#include "photolibrary/applicationactivation.h"
#include "platform/async/mainthread.h"

namespace lv {

ReconciliationScheduler::ReconciliationScheduler(std::shared_ptr<AutoSyncClock> clock, double interval,
                                                 std::function<void()> onReconcile, ApplicationActivation* activation,
                                                 QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_interval(interval)
    , m_onReconcile(std::move(onReconcile))
    , m_activation(activation)
{
}

ReconciliationScheduler::~ReconciliationScheduler()
{
    // Because stop asserts the main thread, the scheduler has to be destroyed there too.
    stop();
}

void ReconciliationScheduler::start()
{
    assertMainThread();
    if (m_isStarted)
        return;
    m_isStarted = true;
    // Starting does not reconcile at once: the first timed call comes one interval later.
    scheduleTick();
    // Without an activation object the timer alone drives the callback.
    if (m_activation)
        m_becomeActiveObserver = connect(m_activation, &ApplicationActivation::becameActive, this,
                                         [this] { m_onReconcile(); });
}

void ReconciliationScheduler::stop()
{
    assertMainThread();
    if (!m_isStarted)
        return;
    m_isStarted = false;
    if (m_pendingTick)
        std::exchange(m_pendingTick, nullptr)->cancel();
    disconnect(std::exchange(m_becomeActiveObserver, {}));
}

void ReconciliationScheduler::scheduleTick()
{
    // The guarded pointer turns a tick that fires after the scheduler's destruction into a no-op.
    m_pendingTick = m_clock->schedule(m_interval, [self = QPointer(this)] {
        if (self)
            self->tick();
    });
}

void ReconciliationScheduler::tick()
{
    m_pendingTick.reset();
    // Armed first, so ticks keep their distance however long the reconciliation takes.
    scheduleTick();
    m_onReconcile();
}

} // namespace lv
