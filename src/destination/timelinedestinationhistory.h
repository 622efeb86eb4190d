#pragma once

#include "destination/destinationhistorysource.h"

namespace lv {

class ExportRecordStore;

// The timeline record store's export history, as the safety monitor reads it.
class TimelineDestinationHistory : public DestinationHistorySource {
public:
    explicit TimelineDestinationHistory(ExportRecordStore& store);

    bool isLoading() const override;
    bool holdsHistory(const QString& stableId) const override;
    Task<void> waitUntilSettled() override;
    QMetaObject::Connection connectHistoryChanges(QObject* receiver, std::function<void()> changed) override;

private:
    ExportRecordStore& m_store;
};

} // namespace lv
