#pragma once

#include "destination/destinationhistorysource.h"

namespace lv {

class CollectionExportRecordStore;

// The collection record store's export history, as the safety monitor reads it:
// a stored placement counts as history.
class CollectionDestinationHistory : public DestinationHistorySource {
public:
    explicit CollectionDestinationHistory(CollectionExportRecordStore& store);

    bool isLoading() const override;
    bool holdsHistory(const QString& stableId) const override;
    Task<void> waitUntilSettled() override;
    QMetaObject::Connection connectHistoryChanges(QObject* receiver, std::function<void()> changed) override;

private:
    CollectionExportRecordStore& m_store;
};

} // namespace lv
