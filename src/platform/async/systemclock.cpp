/*
 * Implements sleeping on a single-shot QTimer checked against a monotonic deadline. Both public
 * sleeps end up in sleep(), which suspends on a waiter: the timer completes it once the deadline
 * has passed, cancellation completes it earlier with an error. The wall clock is read only to turn
 * a date into a distance.
 */
#include "platform/async/systemclock.h"

#include "platform/async/cancellation.h"
#include "platform/async/waiter.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <limits>

namespace lv {

namespace {

QDeadlineTimer monotonicDeadline(double seconds)
{
    constexpr double longest = 1e9; // some thirty years: such a sleep never ends
    // Negated so that NaN, which fails every comparison, also yields the endless deadline.
    if (!(seconds < longest))
        return QDeadlineTimer(QDeadlineTimer::Forever, Qt::PreciseTimer);
    const auto nanoseconds = std::ceil(std::max(0.0, seconds) * 1e9);
    return QDeadlineTimer(std::chrono::nanoseconds(qint64(nanoseconds)), Qt::PreciseTimer);
}

// Rounded up, so that a timer never fires before the deadline it stands for.
int timerInterval(const QDeadlineTimer& deadline)
{
    constexpr qint64 longest = std::numeric_limits<int>::max();
    if (deadline.isForever())
        return int(longest);
    // With 1,500,000 ns left this gives 2 ms; rounding down to 1 would fire early.
    const qint64 milliseconds = (deadline.remainingTimeNSecs() + 999'999) / 1'000'000;
    return int(std::min(milliseconds, longest));
}

} // namespace

SystemClock::SystemClock(std::function<Date()> wallClock)
    : m_wallClock(std::move(wallClock))
{
}

Date SystemClock::now() const
{
    return m_wallClock();
}

Task<void> SystemClock::sleepUntil(Date deadline)
{
    co_await sleep(deadline.secondsSince(now()));
}

Task<void> SystemClock::sleepFor(double seconds)
{
    return sleep(seconds);
}

Task<void> SystemClock::sleep(double seconds)
{
    co_await checkCancellation();
    const auto end = monotonicDeadline(seconds);
    auto waiter = std::make_shared<detail::Waiter<void>>();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    // An interval is capped at INT_MAX ms, about 24.8 days, so a longer sleep takes several
    // rounds.
    QObject::connect(&timer, &QTimer::timeout, [&timer, waiter, end] {
        if (end.hasExpired())
            waiter->resume();
        else
            timer.start(timerInterval(end));
    });
    waiter->setOnCancel([&timer] { timer.stop(); });
    timer.start(timerInterval(end));
    co_await waiter->wait(true);
}

} // namespace lv
