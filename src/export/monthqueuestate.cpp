/*
 * Holds one snapshot and replaces it whole, before the signal, so that slots read the new one.
 */
#include "export/monthqueuestate.h"

namespace lv {

MonthQueueState::MonthQueueState(Snapshot snapshot, QObject* parent)
    : QObject(parent)
    , m_snapshot(snapshot)
{
}

void MonthQueueState::setSnapshot(const Snapshot& snapshot)
{
    if (snapshot == m_snapshot)
        return;
    m_snapshot = snapshot;
    emit snapshotChanged();
}

} // namespace lv
