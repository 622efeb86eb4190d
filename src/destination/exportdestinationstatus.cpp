/*
 * Maps the state of the export folder to the sentence shown to the user, which for a state that
 * blocks exporting also says what to do next.
 */
#include "destination/exportdestinationstatus.h"

namespace lv {

QString statusMessage(ExportDestinationStatus status)
{
    using Status = ExportDestinationStatus;
    // There is no default label, so a compiler that checks enum switches can report a new state
    // left without a sentence.
    switch (status) {
    case Status::noSelection:
        return QStringLiteral("Choose an export folder to export.");
    case Status::ready:
        return QStringLiteral("Export folder is ready.");
    case Status::unreachable:
        return QStringLiteral("Export folder is unavailable. Reconnect the drive or network share to export.");
    case Status::permissionRequired:
        return QStringLiteral(
            "Export folder access needs restoring. Reconnect the drive, then choose the same folder if needed.");
    case Status::readOnly:
        return QStringLiteral("Export folder is read-only. Allow write access or choose a writable folder.");
    case Status::notDirectory:
        return QStringLiteral("Selected export path is not a folder. Choose the export folder again.");
    case Status::bookmarkSaveFailed:
        return QStringLiteral("Could not save folder access. Choose the export folder again.");
    }
    // Reached only by a value outside the enumerators, which gets a null string.
    return {};
}

} // namespace lv
