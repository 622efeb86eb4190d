/*
 * Forwards the export manager's record operations. The HEIC setting, checkpoints and publishing go
 * to the timeline store and then to the collection store, while the placement-bound operations and
 * the wait for cancellation cleanups go to the router itself. Only a reference is kept, so the
 * router must outlive this object.
 */
#include "export/routedexportrecordstores.h"

#include "records/recordstorerouter.h"

namespace lv {

RoutedExportRecordStores::RoutedExportRecordStores(RecordStoreRouter& router)
    : m_router(router)
{
}

void RoutedExportRecordStores::setConvertHEICToJPEG(bool convert)
{
    m_router.timelineStore().setConvertHEICToJPEG(convert);
    m_router.collectionStore().setConvertHEICToJPEG(convert);
}

void RoutedExportRecordStores::checkpointIfNeeded()
{
    m_router.timelineStore().checkpointIfNeeded(false);
    m_router.collectionStore().checkpointIfNeeded(false);
}

void RoutedExportRecordStores::publishPendingChanges()
{
    m_router.timelineStore().publishPendingChanges();
    m_router.collectionStore().publishPendingChanges();
}

void RoutedExportRecordStores::clearInProgressVariant(const QString& assetId, const ExportPlacement& placement,
                                                      ExportVariant variant)
{
    m_router.clearInProgressVariant(assetId, placement, variant);
}

Task<void> RoutedExportRecordStores::awaitCancellationCleanups()
{
    return m_router.awaitCancellationCleanups();
}

Task<void> RoutedExportRecordStores::flushRecords(const ExportPlacement& placement)
{
    // Hands on the router's own task; this is no coroutine, so no frame here keeps the placement
    // reference.
    return m_router.flushRecords(placement);
}

} // namespace lv
