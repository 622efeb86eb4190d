#pragma once

#include "persistence/recordstore/recordstorestate.h"
#include "ui/export/autosyncawareexportbutton.h"

#include <optional>

namespace lv {

class ExportDestinationManager;
class RecordStoreBase;

// A content pane's export button ("Export Month", "Export Year", …): enabled only
// while the destination can be exported to and the pane's history is ready; its
// help says why not, or what the export does.
class PaneExportButton : public AutoSyncAwareExportButton {
    Q_OBJECT

public:
    struct State {
        bool enabled = false;
        QString help;
        friend bool operator==(const State&, const State&) = default;
    };
    // The destination's sentence first, then the history's state; `availableHelp` when it may start.
    static State state(bool canExport, const QString& destinationStatus, RecordStoreState history,
                       const QString& availableHelp);

    // The services outlive the button.
    PaneExportButton(ExportManager& exports, ExportDestinationManager& destination, RecordStoreBase& history,
                     const QString& actionName, const QString& availableHelp, std::function<void()> action,
                     QWidget* parent = nullptr);

    // A pane whose scope holds nothing has nothing to export: off, with `help` as the reason.
    void setNothingToExport(std::optional<QString> help);

private:
    void refresh();

    ExportDestinationManager& m_destination;
    RecordStoreBase& m_history;
    QString m_availableHelp;
    std::optional<QString> m_nothingToExport;
};

} // namespace lv
