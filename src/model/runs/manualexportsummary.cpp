/*
 * Words the result of a manual export as a short title, optionally joined with a note on missing
 * files.
 */
#include "model/runs/manualexportsummary.h"

#include <algorithm>

namespace lv {

namespace {
const QString kSeparator = QStringLiteral(" \u00B7 ");
} // namespace

QString ManualExportSummary::title() const
{
    if (failedCount > 0) {
        // Failures are subtracted from completedCount: 10 completed and 3 failed reads "7
        // exported" and "3 failed". The lower bound of 0 prevents a negative count.
        return QString::number(std::max<qint64>(completedCount - failedCount, 0)) + QStringLiteral(" exported") + kSeparator
            + QString::number(failedCount) + QStringLiteral(" failed");
    }
    if (!failureMessage)
        return QStringLiteral("Export complete");
    return QStringLiteral("Export incomplete");
}

QString ManualExportSummary::displayText() const
{
    if (missingFileCount < 1)
        return title();
    const QString missing = missingFileCount == 1
        ? QStringLiteral("1 file is missing from this backup")
        : QString::number(missingFileCount) + QStringLiteral(" files are missing from this backup");
    // The missing-file note stands alone here, without a title before it.
    if (completedCount == 0 && !failureMessage)
        return missing;
    return title() + kSeparator + missing;
}

} // namespace lv
