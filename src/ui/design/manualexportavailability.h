#pragma once

#include "persistence/recordstore/recordstorestate.h"

#include <QString>

#include <optional>

namespace lv {

// Whether a manual export may start, as the export buttons of every pane decide it.
enum class ManualExportAvailability { available, destinationUnavailable, loadingHistory, historyUnavailable };

// First match: no usable destination, then the history's state.
ManualExportAvailability manualExportAvailability(bool canExport, RecordStoreState historyState);

namespace ManualExportHelp {
inline constexpr auto kLoadingHistory = "Loading export history…";
inline constexpr auto kHistoryUnavailable
    = "Export history isn’t available. Resolve the export history alert to export.";
} // namespace ManualExportHelp

// Why an export button is disabled: the destination's status sentence, or one of
// the history sentences; absent while available.
std::optional<QString> manualExportBlockedHelp(ManualExportAvailability availability, const QString& destinationHelp);

} // namespace lv
