/*
 * Makes timer-backed tickers that pass each timeout on as ticked and stay silent until start is
 * called.
 */
#include "ui/settings/rowticker.h"

namespace lv {

RowTicker::Factory RowTicker::timers()
{
    return [](int periodMs) { return std::make_unique<TimerRowTicker>(periodMs); };
}

TimerRowTicker::TimerRowTicker(int periodMs)
{
    m_timer.setInterval(periodMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RowTicker::ticked);
}

} // namespace lv
