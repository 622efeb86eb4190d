/*
 * Sums up a month's records in a few counters and works out the exported count from them.
 * addContribution sorts one record into the counters, with the same tests for adding and removing,
 * so a record must be removed in the state in which it was added. addToStatus keeps the counts per
 * variant and status free of zeros, which lets equality with empty() tell that nothing is left.
 * exportedCount only combines these sums and never looks at records.
 */
#include "records/timelinemonthcounters.h"

#include "model/records/originalcompanionnames.h"
#include "records/exportvariantqueries.h"

#include <algorithm>

namespace lv {

namespace {

bool isDone(const ExportVariantRecord* record)
{
    return record && record->status == ExportStatus::done;
}

const ExportVariantRecord* find(const ExportRecord& record, ExportVariant variant)
{
    const auto it = record.variants.constFind(variant);
    return it == record.variants.cend() ? nullptr : &*it;
}

bool hasIncompletePairedVideo(const ExportRecord& record)
{
    // A record counts once even when both its videos are incomplete, and a video with no variant
    // record is not counted at all.
    for (const ExportVariant video : {ExportVariant::originalPairedVideo, ExportVariant::editedPairedVideo}) {
        if (find(record, video) && variantNeedsExport(video, record.variants))
            return true;
    }
    return false;
}

// Most names hold no marker at all; only those are taken apart.
bool isOrigCompanion(const QString& filename)
{
    return filename.contains(kOriginalMarker) && hasOrigStem(filename);
}

} // namespace

const TimelineMonthCounters& TimelineMonthCounters::empty()
{
    static const TimelineMonthCounters counters;
    return counters;
}

void TimelineMonthCounters::addContribution(const ExportRecord& record, int delta)
{
    for (auto it = record.variants.cbegin(); it != record.variants.cend(); ++it)
        addToStatus(it.key(), it->status, delta);

    const ExportVariantRecord* original = find(record, ExportVariant::original);
    const ExportVariantRecord* edited = find(record, ExportVariant::edited);
    // The branches exclude each other: a record with both variants done counts only in
    // bothVariantsDone, not as an original at its natural stem too.
    if (isDone(original)) {
        if (isDone(edited)) {
            bothVariantsDone += delta;
        } else {
            // An original without a file name, or with a companion name, is left out here but can
            // still count as a covered fallback below.
            if (original->filename && !isOrigCompanion(*original->filename))
                originalDoneAtNaturalStem += delta;
            if (edited && edited->status == ExportStatus::failed
                && edited->reason == ExportVariantReason::editedUnavailableOriginalBackedUp())
                editedFallbackCovered += delta;
        }
    } else if (!original && isDone(edited)) {
        // Needs the original to be absent altogether; an original that is present but failed does
        // not qualify.
        editedDoneWithoutOriginal += delta;
    }
    if (hasIncompletePairedVideo(record))
        pairedVideoIncomplete += delta;
}

void TimelineMonthCounters::addToStatus(ExportVariant variant, ExportStatus status, int delta)
{
    // Counts that fall to 0 are dropped, so a month whose records all left equals the empty counters.
    auto statuses = variantStatus.find(variant);
    if (statuses == variantStatus.end())
        statuses = variantStatus.insert(variant, {});
    const qint64 updated = statuses->value(status, 0) + delta;
    // The maps are compared as a whole, so a stored 0 would differ from a missing entry. With done
    // at 1, a delta of -1 removes the status and then, below, the variant left without any.
    if (updated != 0)
        statuses->insert(status, updated);
    else
        statuses->remove(status);
    if (statuses->isEmpty())
        variantStatus.erase(statuses);
}

qint64 TimelineMonthCounters::count(ExportVariant variant, ExportStatus status) const
{
    return variantStatus.value(variant).value(status, 0);
}

qint64 TimelineMonthCounters::exportedCount(qint64 totalCount, qint64 adjustedCount, ExportVersionSelection selection,
                                            bool pairedVideos, bool convertHEICToJPEG) const
{
    // Only this selection adds the converted photos here. The other one adds every done edited
    // variant further down, which includes them already, so they would count twice.
    const bool convertedUneditedCount = convertHEICToJPEG && selection == ExportVersionSelection::editedWithOriginals;
    const qint64 unadjustedFinished =
        originalDoneAtNaturalStem + (convertedUneditedCount ? editedDoneWithoutOriginal : 0);
    // Adjusted assets can have a natural-stem original too, so the sum is capped at the number of
    // unadjusted ones: with 10 in total, 3 adjusted and 8 finished, 7 count. More adjusted than
    // total gives 0.
    const qint64 unadjustedDone = std::min(std::max<qint64>(totalCount - adjustedCount, 0), unadjustedFinished);
    const qint64 penalty = pairedVideos ? pairedVideoIncomplete : 0;
    // Going on with those 7, 2 records with both variants done and 1 incomplete paired video,
    // editedWithOriginals gives 7 + 2 - 1 = 8.
    const qint64 exported = selection == ExportVersionSelection::editedWithOriginals
        ? unadjustedDone + bothVariantsDone - penalty
        : unadjustedDone + count(ExportVariant::edited, ExportStatus::done) + editedFallbackCovered - penalty;
    return std::max<qint64>(exported, 0);
}

} // namespace lv
