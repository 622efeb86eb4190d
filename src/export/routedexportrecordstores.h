#pragma once

#include "export/exportrecordstores.h"

namespace lv {

class RecordStoreRouter;

// The export manager's record operations over the router and its two stores.
class RoutedExportRecordStores : public ExportRecordStores {
public:
    explicit RoutedExportRecordStores(RecordStoreRouter& router);

    void setConvertHEICToJPEG(bool convert) override;
    void checkpointIfNeeded() override;
    void publishPendingChanges() override;
    void clearInProgressVariant(const QString& assetId, const ExportPlacement& placement,
                                ExportVariant variant) override;
    Task<void> awaitCancellationCleanups() override;
    Task<void> flushRecords(const ExportPlacement& placement) override;

private:
    RecordStoreRouter& m_router;
};

} // namespace lv
