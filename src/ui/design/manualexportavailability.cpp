/*
 * Maps the destination's usability and the history store's state to one availability, and that
 * availability to the sentence explaining a disabled button.
 */
#include "ui/design/manualexportavailability.h"

namespace lv {

ManualExportAvailability manualExportAvailability(bool canExport, RecordStoreState historyState)
{
    // Checked first, so an unusable destination is what the user reads about even while the
    // history is still loading.
    if (!canExport)
        return ManualExportAvailability::destinationUnavailable;
    switch (historyState) {
    case RecordStoreState::loading:
        return ManualExportAvailability::loadingHistory;
    case RecordStoreState::ready:
        return ManualExportAvailability::available;
    // Listed without a default, so the compiler can warn when a new state is not handled.
    case RecordStoreState::unconfigured:
    case RecordStoreState::failed:
    case RecordStoreState::persistenceFailed:
        break;
    }
    return ManualExportAvailability::historyUnavailable;
}

std::optional<QString> manualExportBlockedHelp(ManualExportAvailability availability, const QString& destinationHelp)
{
    switch (availability) {
    case ManualExportAvailability::available:
        return std::nullopt;
    case ManualExportAvailability::destinationUnavailable:
        // Passed on as given, so an empty sentence stays an empty string and is not turned into an
        // absent one.
        return destinationHelp;
    case ManualExportAvailability::loadingHistory:
        return QString::fromUtf8(ManualExportHelp::kLoadingHistory);
    case ManualExportAvailability::historyUnavailable:
        break;
    }
    return QString::fromUtf8(ManualExportHelp::kHistoryUnavailable);
}

} // namespace lv
