/*
 * Keeps a pane's export button in step with the destination and the pane's history. The
 * constructor connects their change signals to refresh(), which reads the current values through
 * the static state() and then sets the enabled flag and the tooltip. setNothingToExport() ends in
 * the same refresh, so these reasons for a disabled button are weighed in one place.
 */
#include "ui/export/paneexportbutton.h"

#include "destination/exportdestinationmanager.h"
#include "records/recordstorebase.h"
#include "ui/design/manualexportavailability.h"

namespace lv {

PaneExportButton::State PaneExportButton::state(bool canExport, const QString& destinationStatus,
                                                RecordStoreState history, const QString& availableHelp)
{
    const std::optional<QString> blocked
        = manualExportBlockedHelp(manualExportAvailability(canExport, history), destinationStatus);
    // The blocking sentence doubles as the switch: without one the button is enabled and shows the
    // pane's own help.
    return {!blocked, blocked.value_or(availableHelp)};
}

PaneExportButton::PaneExportButton(ExportManager& exports, ExportDestinationManager& destination,
                                   RecordStoreBase& history, const QString& actionName, const QString& availableHelp,
                                   std::function<void()> action, QWidget* parent)
    : AutoSyncAwareExportButton(exports, actionName, std::move(action), parent)
    , m_destination(destination)
    , m_history(history)
    , m_availableHelp(availableHelp)
{
    for (auto changed : {&ExportDestinationManager::selectedFolderURLChanged, &ExportDestinationManager::statusChanged,
                         &ExportDestinationManager::isAvailableChanged, &ExportDestinationManager::isWritableChanged,
                         &ExportDestinationManager::isValidatingChanged})
        connect(&destination, changed, this, &PaneExportButton::refresh);
    connect(&history, &RecordStoreBase::stateChanged, this, &PaneExportButton::refresh);
    refresh();
}

void PaneExportButton::setNothingToExport(std::optional<QString> help)
{
    if (m_nothingToExport == help)
        return;
    m_nothingToExport = std::move(help);
    refresh();
}

void PaneExportButton::refresh()
{
    State current = state(m_destination.canExport(), m_destination.statusMessage(), m_history.state(),
                          m_availableHelp);
    // An empty scope counts only when nothing above blocks, so a reason from the destination or
    // the history keeps priority in the tooltip.
    if (current.enabled && m_nothingToExport)
        current = {false, *m_nothingToExport};
    setEnabled(current.enabled);
    setToolTip(current.help);
}

} // namespace lv
