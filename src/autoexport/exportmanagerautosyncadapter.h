/*
 * Declares one object that serves both the export-running and the import-providing interface from
 * a single ExportManager, so what both sides observe comes from the same manager.
 */
#pragma once

#include "autoexport/autosyncexportrunning.h"
#include "autoexport/autosyncimportproviding.h"

namespace lv {

class ExportManager;

// The export manager behind Auto Export's two interfaces to it.
class ExportManagerAutoSyncAdapter : public AutoSyncExportRunning, public AutoSyncImportProviding {
public:
    explicit ExportManagerAutoSyncAdapter(ExportManager& manager);

    BridgePublisher<ExportRunState> runStatePublisher() const override;
    BridgePublisher<ExportVersionSelection> versionSelectionPublisher() const override;
    BridgePublisher<bool> convertHEICToJPEGPublisher() const override;
    Task<ExportRunSummary> runExport(ExportRunContext context) override;
    void cancelAutomaticRun() override;
    BridgePublisher<bool> exportBlockedPublisher() const override;

private:
    // Held by reference and not owned: the manager must outlive this adapter.
    ExportManager& m_manager;
};

} // namespace lv
