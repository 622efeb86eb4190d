/*
 * Answers the history questions by forwarding them to the timeline record store; it holds only a
 * reference, so the store must outlive it.
 */
#include "destination/timelinedestinationhistory.h"

#include "records/exportrecordstore.h"

namespace lv {

TimelineDestinationHistory::TimelineDestinationHistory(ExportRecordStore& store)
    : m_store(store)
{
}

bool TimelineDestinationHistory::isLoading() const
{
    return m_store.state() == RecordStoreState::loading;
}

bool TimelineDestinationHistory::holdsHistory(const QString& stableId) const
{
    // Records count only when the store is settled on this very id; during a pending configuration
    // they are not taken as its history.
    return m_store.configuredDestinationId() == stableId && !m_store.configurationPending()
        && !m_store.storedRecords().isEmpty();
}

Task<void> TimelineDestinationHistory::waitUntilSettled()
{
    return m_store.waitUntilSettled();
}

QMetaObject::Connection TimelineDestinationHistory::connectHistoryChanges(QObject* receiver, std::function<void()> changed)
{
    return QObject::connect(&m_store, &RecordStoreBase::mutationCounterChanged, receiver, std::move(changed));
}

} // namespace lv
