/*
 * Answers the history questions from the collection record store, which is held by reference and
 * so must outlive this object.
 */
#include "destination/collectiondestinationhistory.h"

#include "records/collectionexportrecordstore.h"

namespace lv {

CollectionDestinationHistory::CollectionDestinationHistory(CollectionExportRecordStore& store)
    : m_store(store)
{
}

bool CollectionDestinationHistory::isLoading() const
{
    return m_store.state() == RecordStoreState::loading;
}

bool CollectionDestinationHistory::holdsHistory(const QString& stableId) const
{
    // While a configuration is pending the answer is false even for a matching id, so callers wait
    // with waitUntilSettled before they rely on a "no".
    return m_store.configuredDestinationId() == stableId && !m_store.configurationPending()
        && !m_store.storedPlacements().isEmpty();
}

Task<void> CollectionDestinationHistory::waitUntilSettled()
{
    return m_store.waitUntilSettled();
}

QMetaObject::Connection CollectionDestinationHistory::connectHistoryChanges(QObject* receiver, std::function<void()> changed)
{
    return QObject::connect(&m_store, &RecordStoreBase::mutationCounterChanged, receiver, std::move(changed));
}

} // namespace lv
