/*
 * Derives what the strip shows from the values passed in, keeping no state: content() picks the
 * view, and the other functions supply its fraction, texts and problem check.
 */
#include "ui/export/exportprogresspresentation.h"

#include <algorithm>

namespace lv::ExportProgressPresentation {

Content content(const ExportProgressState::Presentation& presentation)
{
    // A dismissed summary returns Hidden from here instead of falling through, so it also holds
    // back the empty-run message below.
    if (presentation.manualSummary)
        return presentation.manualSummary->isDismissed ? Content(Hidden{}) : Content(Summary{*presentation.manualSummary});
    if (presentation.totalJobsEnqueued >= 1)
        return Active{};
    if (presentation.emptyRunMessage)
        return Empty{*presentation.emptyRunMessage};
    return Hidden{};
}

double fraction(const ExportProgressState::Presentation& presentation)
{
    if (presentation.totalJobsEnqueued < 1)
        return 0;
    // The casts keep the division fractional: 3 of 4 gives 0.75. The clamp holds a completed count
    // that runs ahead, such as 5 of 4, at 1.
    return std::clamp(double(presentation.totalJobsCompleted) / double(presentation.totalJobsEnqueued), 0.0, 1.0);
}

QString activityText(const std::optional<RenderActivity>& activity, const std::optional<QString>& filename)
{
    const bool named = filename && !filename->isEmpty();
    // An absent activity equals neither enumerator, so it falls through to the plain export
    // wording, and to an empty string when there is no name either.
    if (activity == RenderActivity::rendering)
        return named ? QStringLiteral("Rendering edited ") + *filename : QStringLiteral("Rendering edited video");
    if (activity == RenderActivity::downloading) {
        return named ? QStringLiteral("Downloading ") + *filename + QStringLiteral(" from the cloud")
                     : QStringLiteral("Downloading from the cloud");
    }
    return named ? QStringLiteral("Currently exporting ") + *filename : QString();
}

bool hasProblems(const ManualExportSummary& summary)
{
    return summary.failedCount != 0 || summary.failureMessage || summary.missingFileCount != 0;
}

QString countHelp(bool includesOriginals)
{
    return includesOriginals
        ? QStringLiteral("Counts assets, not files. Each adjusted asset writes both an edited file and a _orig "
                         "companion but counts once. The filename is whichever file is currently being written.")
        : QStringLiteral("Counts assets. The filename is the file currently being written for the asset in progress.");
}

} // namespace lv::ExportProgressPresentation
