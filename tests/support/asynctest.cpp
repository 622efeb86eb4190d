#include "support/asynctest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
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
    // Work that keeps posting more (a timer asked for again at once, a loop of
    // resumptions) fails the test at the deadline instead of holding it for good.
    const QDeadlineTimer deadline(defaultRunDeadline);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (deadline.hasExpired()) {
            const auto message = "The posted work did not settle within "
                + std::to_string(defaultRunDeadline.count()) + " ms: new work kept being posted";
            ADD_FAILURE() << message;
            throw std::runtime_error(message);
        }
    } while (lv::detail::pendingMainThreadPosts() > 0);
}

void settleServices()
{
    const QDeadlineTimer deadline(defaultRunDeadline);
    do {
        QThreadPool::globalInstance()->waitForDone(int(deadline.remainingTime()));
        settle();
    } while (QThreadPool::globalInstance()->activeThreadCount() > 0 && !deadline.hasExpired());
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0) << "pool work kept starting after the test";
}

} // namespace lv::test
