#include "platform/async/systemclock.h"

#include "platform/async/cancellation.h"
#include "platform/async/waiter.h"

#include <QTimer>

#include <cmath>
#include <limits>

namespace lv {

namespace {
// Rounded up, so that a timer never fires before the deadline it stands for.
int timerInterval(double seconds)
{
    const double milliseconds = std::ceil(std::max(0.0, seconds) * 1000.0);
    return int(std::min(milliseconds, double(std::numeric_limits<int>::max())));
}
} // namespace

Date SystemClock::now() const
{
    return Date::now();
}

Task<void> SystemClock::sleepUntil(Date deadline)
{
    co_await checkCancellation();
    auto waiter = std::make_shared<detail::Waiter<void>>();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&timer, waiter, deadline] {
        const double remaining = deadline.secondsSince(Date::now());
        if (remaining > 0)
            timer.start(timerInterval(remaining));
        else
            waiter->resume();
    });
    waiter->setOnCancel([&timer] { timer.stop(); });
    timer.start(timerInterval(deadline.secondsSince(Date::now())));
    co_await waiter->wait(true);
}

} // namespace lv
