#pragma once

#include "records/timelinemonthcounters.h"

#include <QObject>

namespace lv {

// The counters one sidebar month row shows; announced only when they change.
class SidebarMonthState : public QObject {
    Q_OBJECT
    Q_PROPERTY(lv::TimelineMonthCounters counters READ counters NOTIFY countersChanged)

public:
    explicit SidebarMonthState(QObject* parent = nullptr);

    const TimelineMonthCounters& counters() const { return m_counters; }
    void setCounters(const TimelineMonthCounters& counters);

signals:
    void countersChanged();

private:
    TimelineMonthCounters m_counters;
};

} // namespace lv
