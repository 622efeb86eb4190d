/*
 * Compares new counters with the held ones, stores them first and only then signals, so slots read
 * the new value.
 */
#include "records/sidebarmonthstate.h"

namespace lv {

SidebarMonthState::SidebarMonthState(QObject* parent)
    : QObject(parent)
{
}

void SidebarMonthState::setCounters(const TimelineMonthCounters& counters)
{
    if (counters == m_counters)
        return;
    m_counters = counters;
    emit countersChanged();
}

} // namespace lv
