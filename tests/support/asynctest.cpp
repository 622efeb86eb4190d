#include "support/asynctest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace lv::test {

namespace detail {

bool spinUntil(const std::function<bool()>& done, QDeadlineTimer deadline, const WakeInterval& wakeAfter)
{
    // Wakes the loop at the deadline when nothing else would. Armed again on every
    // turn: a wake that fired before the deadline must not leave the wait without one.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done() && !deadline.hasExpired()) {
        const std::chrono::milliseconds remaining(deadline.remainingTime());
        wake.start(wakeAfter ? wakeAfter(remaining) : remaining);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

void failPastDeadline(std::chrono::milliseconds deadline)
{
    const auto message = "The task was still running after " + std::to_string(deadline.count()) + " ms";
    ADD_FAILURE() << message;
    throw std::runtime_error(message);
}

} // namespace detail

void settle()
{
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (lv::detail::pendingMainThreadPosts() > 0);
}

} // namespace lv::test
