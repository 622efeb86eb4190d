/*
 * Works out from a snapshot of the destination, the record store state and the chosen options what
 * the primary button says, whether it is enabled and what it does. The rules for a blocked export
 * sit in blockedReason(), and isPrimaryEnabled() builds on its answer.
 */
#include "ui/settings/onboardingexportactions.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"

namespace lv {

OnboardingExportActions OnboardingExportActions::of(const ExportDestinationManager& destination,
                                                    RecordStoreState historyState, bool exportAll,
                                                    bool includeOriginals, bool convertHEICToJPEG)
{
    // Fills the members by position, so the order must follow their declaration; swapping two of
    // the bools would still compile.
    return {destination.canExport(), destination.selectedFolderURL().has_value(), historyState, exportAll,
            includeOriginals, convertHEICToJPEG, destination.statusMessage()};
}

QString OnboardingExportActions::primaryTitle() const
{
    return exportAll ? QStringLiteral("Start Export") : QStringLiteral("Continue");
}

QString OnboardingExportActions::blockedReason() const
{
    if (!hasDestination || !exportAll)
        return {};
    if (!destinationCanExport)
        return destinationStatus;
    if (historyState == RecordStoreState::loading)
        return QString::fromUtf8(kLoadingHistory);
    if (historyState != RecordStoreState::ready)
        return QString::fromUtf8(kHistoryUnavailable);
    return {};
}

bool OnboardingExportActions::isPrimaryEnabled() const
{
    // The reason is also empty when no folder is selected, so that case needs its own test.
    return hasDestination && blockedReason().isEmpty();
}

void OnboardingExportActions::pressPrimary(ExportManager& exports, const ExportDestinationManager& destination,
                                           const std::function<void()>& onSkip) const
{
    // Both options are written before the start, so that the run begins with them already set.
    exports.setVersionSelection(includeOriginals ? ExportVersionSelection::editedWithOriginals
                                                 : ExportVersionSelection::edited);
    exports.setConvertHEICToJPEG(convertHEICToJPEG);
    // Asks the live destination again, as the snapshot may have aged; the history state still
    // comes from the snapshot.
    if (exportAll && destination.canExport() && historyState == RecordStoreState::ready)
        exports.startExportAll();
    if (onSkip)
        onSkip();
}

} // namespace lv
