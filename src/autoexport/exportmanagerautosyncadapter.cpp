/*
 * Forwards each call unchanged to the ExportManager given at construction, keeping no state of its
 * own.
 */
#include "autoexport/exportmanagerautosyncadapter.h"

#include "export/exportmanager.h"

namespace lv {

ExportManagerAutoSyncAdapter::ExportManagerAutoSyncAdapter(ExportManager& manager)
    : m_manager(manager)
{
}

BridgePublisher<ExportRunState> ExportManagerAutoSyncAdapter::runStatePublisher() const
{
    return m_manager.runStatePublisher();
}

BridgePublisher<ExportVersionSelection> ExportManagerAutoSyncAdapter::versionSelectionPublisher() const
{
    return m_manager.versionSelectionPublisher();
}

BridgePublisher<bool> ExportManagerAutoSyncAdapter::convertHEICToJPEGPublisher() const
{
    return m_manager.convertHEICToJPEGPublisher();
}

Task<ExportRunSummary> ExportManagerAutoSyncAdapter::runExport(ExportRunContext context)
{
    // The context is taken by value and moved on, so the manager receives it without a further
    // copy. The manager's task is returned directly, and its result or error reaches whoever
    // awaits it.
    return m_manager.runExport(std::move(context));
}

void ExportManagerAutoSyncAdapter::cancelAutomaticRun()
{
    m_manager.cancelAutomaticRun();
}

BridgePublisher<bool> ExportManagerAutoSyncAdapter::exportBlockedPublisher() const
{
    return m_manager.exportBlockedPublisher();
}

} // namespace lv
