/*
 * Turns counts from the sidebar and the record store into the badge and sentence of a year or
 * month row. Both make() functions ask the store for the exported count, then choose the badge and
 * the text in separate steps, so one may be blank while the other speaks. A count that depends on
 * a missing edited count is treated as unknown, and the row says it is counting.
 */
#include "ui/library/timelinerowpresentation.h"

#include "model/records/monthexportstatus.h"
#include "platform/core/errorsignature.h"
#include "records/exportrecordstore.h"

namespace lv {

namespace {

constexpr auto kCheck = "checkmark.circle.fill";

// Ends without a full stop, because each caller appends the rest of its sentence.
QString exportedSentence(qint64 exported, qint64 total, ExportVersionSelection selection)
{
    return selection == ExportVersionSelection::editedWithOriginals
        ? QStringLiteral("%1 of %2 photos fully exported").arg(exported).arg(total)
        : QStringLiteral("%1 of %2 photos exported").arg(exported).arg(total);
}

} // namespace

YearRowPresentation YearRowPresentation::make(const Inputs& inputs, const ExportRecordStore& records)
{
    const QString year = QString::number(inputs.year);
    std::optional<qint64> knownTotal = inputs.totalAssets;
    // The year's total counts as known only when each month with assets has its edited count. With
    // 40 photos in March and no edited count for March, the whole year reads as counting; a month
    // with no total or a total of 0 does not hold it back.
    for (int month = 1; month <= 12; ++month) {
        if (inputs.totalsByMonth.value(month, 0) != 0 && !inputs.adjustedByMonth.value(month))
            knownTotal.reset();
    }
    const qint64 exported = records.yearExportedCount(inputs.year, inputs.totalsByMonth, inputs.adjustedByMonth,
                                                      inputs.versionSelection, inputs.livePhotosPaired);
    YearRowPresentation row{year, {}, {}, QStringLiteral("timeline-year:") + year};
    if (knownTotal && *knownTotal >= 1 && exported >= 1) {
        // The percentage is cut, not rounded, so 999 of 1000 shows 99% and the check mark is kept
        // for a year with nothing left. The lower end is cut too: 1 of 300 shows 0%.
        row.badge = exported < *knownTotal
            ? TimelineRowBadge{QString::number(qint64(double(exported) / double(*knownTotal) * 100.0)) + u'%', {},
                               TimelineRowBadge::Tone::orange}
            : TimelineRowBadge{{}, QString::fromLatin1(kCheck), TimelineRowBadge::Tone::green};
    }
    if (!knownTotal)
        row.text = QStringLiteral("Counting photos in %1\u2026").arg(year);
    else if (inputs.versionSelection == ExportVersionSelection::editedWithOriginals)
        row.text = exportedSentence(exported, *knownTotal, inputs.versionSelection)
            + QStringLiteral(" in %1 (including original copies for edited photos).").arg(year);
    else
        row.text = exportedSentence(exported, *knownTotal, inputs.versionSelection) + QStringLiteral(" in %1.").arg(year);
    return row;
}

std::optional<MonthStatusSummary> MonthRowPresentation::summaryOf(const Inputs& inputs, const ExportRecordStore& records)
{
    // Without the edited count the store's rule cannot be applied, and make() shows the missing
    // summary as an ellipsis.
    if (!inputs.adjusted)
        return std::nullopt;
    // The store's one month rule, converted unedited photos included.
    const qint64 exported = std::max<qint64>(
        records.monthExportedCount(records.monthCounters(inputs.year, inputs.month), inputs.total, *inputs.adjusted,
                                   inputs.versionSelection, inputs.livePhotosPaired),
        0);
    // The clamp above keeps the count at 0 or more, so neither the status nor the row's sentence
    // sees a negative number.
    return MonthStatusSummary{inputs.year, inputs.month, exported, inputs.total,
                              monthExportStatus(exported, inputs.total)};
}

MonthRowPresentation MonthRowPresentation::make(const Inputs& inputs, const ExportRecordStore& records)
{
    using Tone = TimelineRowBadge::Tone;
    const QString name = monthName(inputs.month);
    const QString nameAndYear = name + u' ' + QString::number(inputs.year);
    MonthRowPresentation row{name, summaryOf(inputs, records), {}, {},
                             QStringLiteral("timeline-month:%1-%2").arg(inputs.year).arg(inputs.month),
                             QStringLiteral("Exporting ") + nameAndYear};
    // The order of the cases matters. Queued photos win over everything, so 5 queued shows "5
    // left" even before the edited count is known. An empty month comes next and stays blank,
    // ahead of the ellipsis for a missing summary.
    const qint64 queued = inputs.queue.queued;
    if (queued >= 1)
        row.badge = {QString::number(queued) + QStringLiteral(" left"), {}, Tone::orange, inputs.queue.isActive};
    else if (inputs.total < 1)
        row.badge = {};
    else if (!row.summary)
        row.badge = {QStringLiteral("\u2026"), {}, Tone::secondary};
    else if (row.summary->status == MonthExportStatus::notExported)
        row.badge = {QString::number(inputs.total), {}, Tone::secondary};
    else if (row.summary->status == MonthExportStatus::partial)
        row.badge = {QStringLiteral("%1/%2").arg(row.summary->exportedCount).arg(inputs.total), {}, Tone::orange};
    else
        row.badge = {{}, QString::fromLatin1(kCheck), Tone::green};

    // Chosen apart from the badge, so a month with photos still queued keeps telling its exported
    // share here.
    if (!row.summary)
        row.text = QStringLiteral("Counting photos in %1\u2026").arg(nameAndYear);
    else if (inputs.versionSelection == ExportVersionSelection::editedWithOriginals)
        row.text = nameAndYear + QStringLiteral(": ")
            + exportedSentence(row.summary->exportedCount, inputs.total, inputs.versionSelection)
            + QStringLiteral(" (including original copies for edited photos).");
    else
        row.text = nameAndYear + QStringLiteral(": ")
            + exportedSentence(row.summary->exportedCount, inputs.total, inputs.versionSelection) + u'.';
    return row;
}

QString MonthRowPresentation::spokenText() const
{
    // The spinner is set only in the queued case of make(), so the badge text spoken here has the
    // form "5 left".
    return badge.spinner ? spinnerLabel + u", "_qs + badge.text + u", "_qs + text : text;
}

} // namespace lv
