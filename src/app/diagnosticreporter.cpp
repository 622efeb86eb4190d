/*
 * Turns the two record stores and the last catch-up into one text report. For each store, the
 * problem methods walk the records, keep the variants with the wanted status, and sort them by
 * scope, asset and variant. makeReport() runs them for failed and in-progress variants, prints the
 * counts in a summary and then lists the same entries in sections. The helpers in the unnamed
 * namespace build single problems, scope names and groups of lines. While a store's configuration
 * is pending its records are not read, and it is reported with zero counts and empty sections.
 */
#include "app/diagnosticreporter.h"

#include "persistence/recordstore/recordstorestate.h"
#include "platform/core/text.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"

#include <QMap>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

using Variants = QMap<ExportVariant, ExportVariantRecord>;

// Keeps the sort key beside the problem, so it is worked out before sorting and not again in each
// comparison. The key may differ from the scope that is shown.
struct SortableProblem {
    QList<uint> scopeKey;
    DiagnosticReporter::Problem problem;
};

// Gives a name only for a failed edited variant whose reason says the original was backed up
// instead, and only if that original is done. In every other case the failure counts as not
// covered.
std::optional<QString> fallbackFilename(ExportStatus wanted, ExportVariant variant, const ExportVariantRecord& record,
                                        const ExportVariantRecord* original)
{
    if (wanted != ExportStatus::failed || variant != ExportVariant::edited
        || record.reason != ExportVariantReason::editedUnavailableOriginalBackedUp() || !original
        || original->status != ExportStatus::done)
        return std::nullopt;
    return original->filename;
}

DiagnosticReporter::Problem problemOf(const QString& scope, const QString& assetId, ExportVariant variant,
                                      const ExportVariantRecord& record, ExportStatus wanted,
                                      const ExportVariantRecord* original)
{
    // An interrupted failure is reported without a date. When in-progress variants are wanted this
    // is false, so their date is passed on.
    const bool interrupted = wanted == ExportStatus::failed && record.reason == ExportVariantReason::interrupted();
    return {scope,
            assetId,
            variant,
            record.filename,
            record.lastError,
            record.reason,
            interrupted ? std::nullopt : record.exportDate,
            fallbackFilename(wanted, variant, record, original)};
}

QList<DiagnosticReporter::Problem> sorted(QList<SortableProblem> problems)
{
    // Scope keys compare by code point, which differs from QString's order by UTF-16 unit: U+1F600
    // sorts after U+FF01 here, but its surrogates (from 0xD800) would put it before. The next key
    // is looked at only on a tie.
    std::ranges::sort(problems, [](const SortableProblem& lhs, const SortableProblem& rhs) {
        if (lhs.scopeKey != rhs.scopeKey)
            return lhs.scopeKey < rhs.scopeKey;
        if (lhs.problem.assetId != rhs.problem.assetId)
            return lhs.problem.assetId < rhs.problem.assetId;
        return lhs.problem.variant < rhs.problem.variant;
    });
    QList<DiagnosticReporter::Problem> result;
    result.reserve(problems.size());
    for (SortableProblem& entry : problems)
        result.append(std::move(entry.problem));
    return result;
}

// Year 2025 and month 3 give "Timeline 2025-03". The zero padding makes the text order of
// four-digit years the order in time.
QString timelineScope(const ExportRecord& record)
{
    return QStringLiteral("Timeline %1-%2")
        .arg(record.year, 4, 10, QLatin1Char('0'))
        .arg(record.month, 2, 10, QLatin1Char('0'));
}

QString collectionScope(const CollectionExportRecordStore::Placements& placements, const QString& placementId)
{
    const auto placement = placements.constFind(placementId);
    // Record bodies can name a placement that is not in the placement map. Showing its id keeps
    // their problems in the report.
    if (placement == placements.constEnd())
        return QStringLiteral("Unknown placement ") + placementId;
    return toRawValue(placement->kind) + QStringLiteral(": ") + placement->displayName;
}

qint64 fallbackCovered(const QList<DiagnosticReporter::Problem>& failed)
{
    return std::ranges::count_if(failed, [](const auto& problem) { return problem.fallbackFilename.has_value(); });
}

QString catchUpResult(const DiagnosticReporter::CatchUpSummary::Result& result)
{
    using Summary = DiagnosticReporter::CatchUpSummary;
    // Each alternative is tried in turn; whatever is none of the three falls through to the
    // baseline text at the end.
    if (const auto* emitted = std::get_if<Summary::EmittedChanges>(&result))
        return QStringLiteral("emitted %1 change(s)").arg(emitted->count);
    if (const auto* unavailable = std::get_if<Summary::DetailsUnavailable>(&result))
        return QStringLiteral("per-change details unavailable (%1 failure(s)); token rebased").arg(unavailable->failures);
    if (const auto* error = std::get_if<Summary::FetchError>(&result))
        return QStringLiteral("fetch error: ") + error->description + QStringLiteral("; token rebased");
    return QStringLiteral("captured baseline (first launch / no prior token)");
}

void appendCatchUp(QStringList& lines, const std::optional<DiagnosticReporter::CatchUpSummary>& summary)
{
    lines << QStringLiteral("== Last Library Catch-Up ==");
    // Without a summary the section still appears, with one line that says so.
    if (!summary) {
        lines << QStringLiteral("(none recorded this launch)");
        return;
    }
    // Cuts off the part below a millisecond: 1.2349 seconds are shown as 1234 ms.
    const auto milliseconds = qint64(std::trunc(summary->finishedAt.secondsSince(summary->startedAt) * 1000.0));
    lines << QStringLiteral("Started:   ") + DiagnosticReporter::formatDate(summary->startedAt)
          << QStringLiteral("Finished:  ") + DiagnosticReporter::formatDate(summary->finishedAt)
          << QStringLiteral("Duration:  %1 ms").arg(milliseconds) << QStringLiteral("Trigger:   ") + summary->trigger
          << QStringLiteral("Result:    ") + catchUpResult(summary->result);
}

void appendFailedCount(QStringList& lines, const QList<DiagnosticReporter::Problem>& failed)
{
    lines << QStringLiteral("  Failed variants:      %1").arg(failed.size());
    // The covered failures are part of the count above, not an addition to it: 5 failed with 2
    // covered means 3 without a fallback. The line is left out at zero.
    if (const qint64 covered = fallbackCovered(failed); covered > 0)
        lines << QStringLiteral("    of which fallback-covered (original written as _orig): %1").arg(covered);
}

void appendSection(QStringList& lines, const QString& title, const QList<DiagnosticReporter::Problem>& problems)
{
    lines << QStringLiteral("== ") + title + QStringLiteral(" ==");
    if (problems.isEmpty())
        lines << QStringLiteral("(none)");
    for (const DiagnosticReporter::Problem& problem : problems) {
        lines << u'[' + problem.scope + QStringLiteral("] assetId=") + problem.assetId + QStringLiteral(" variant=")
                + toRawValue(problem.variant);
        if (problem.filename)
            lines << QStringLiteral("  filename: ") + *problem.filename;
        // The error line is printed for each problem, with a placeholder when there is no message.
        // The other detail lines appear only when they have a value.
        lines << QStringLiteral("  error: ") + problem.lastError.value_or(QStringLiteral("<no error message>"));
        if (problem.reason)
            lines << QStringLiteral("  reason: ") + problem.reason->rawValue;
        if (problem.exportDate)
            lines << QStringLiteral("  date: ") + DiagnosticReporter::formatDate(*problem.exportDate);
        if (problem.fallbackFilename)
            lines << QStringLiteral("  fallback: original exported as ") + *problem.fallbackFilename;
    }
    // The empty entry becomes the blank line that separates this section from the next.
    lines << QString();
}

} // namespace

DiagnosticReporter::DiagnosticReporter(Inputs inputs)
    : m_inputs(std::move(inputs))
{
}

QString DiagnosticReporter::formatDate(Date date)
{
    // Rounds down, also before 1970, where a cast alone would round towards zero: -0.0005 seconds
    // become -1 ms, not 0.
    const auto milliseconds = qint64(std::floor(date.unixSeconds() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QList<DiagnosticReporter::Problem> DiagnosticReporter::timelineProblems(ExportStatus status) const
{
    const ExportRecordStore& store = m_inputs.timelineStore;
    // Leaves before the stored records are touched; makeReport() tests the same condition for its
    // totals.
    if (store.configurationPending())
        return {};
    QList<SortableProblem> problems;
    for (const ExportRecord& record : store.storedRecords()) {
        const auto original = record.variants.constFind(ExportVariant::original);
        // Looked up once per record, because a failed edit needs the state of its original to find
        // the fallback name. It is null when the record has no original variant, and points into
        // the record, so it must not outlive this pass.
        const ExportVariantRecord* originalRecord = original == record.variants.constEnd() ? nullptr : &*original;
        for (auto variant = record.variants.constBegin(); variant != record.variants.constEnd(); ++variant) {
            if (variant->status != status)
                continue;
            const QString scope = timelineScope(record);
            // The scope is plain ASCII here, so its code points serve as the key without
            // normalizing.
            problems.append({scope.toUcs4(),
                             problemOf(scope, record.id, variant.key(), *variant, status, originalRecord)});
        }
    }
    return sorted(std::move(problems));
}

QList<DiagnosticReporter::Problem> DiagnosticReporter::collectionProblems(ExportStatus status) const
{
    const CollectionExportRecordStore& store = m_inputs.collectionStore;
    if (store.configurationPending())
        return {};
    QList<SortableProblem> problems;
    const auto& placements = store.storedPlacements();
    const auto& bodies = store.storedRecordBodies();
    for (auto placement = bodies.constBegin(); placement != bodies.constEnd(); ++placement) {
        const QString scope = collectionScope(placements, placement.key());
        // Normalized for sorting only, so that an accented letter sorts alike whether stored as
        // one character or as letter and accent; the report shows the scope as stored. Computed
        // once for all bodies of the placement.
        const QList<uint> scopeKey = nfc(scope).toUcs4();
        for (auto body = placement->constBegin(); body != placement->constEnd(); ++body) {
            // This store keys its variants by raw string, not by the enum as the timeline does, so
            // the lookup needs the raw value.
            const auto original = body->variants.constFind(toRawValue(ExportVariant::original));
            const ExportVariantRecord* originalRecord = original == body->variants.constEnd() ? nullptr : &*original;
            for (auto entry = body->variants.constBegin(); entry != body->variants.constEnd(); ++entry) {
                if (entry->status != status)
                    continue;
                // A key that names no known variant is listed as original, so the entry still
                // appears in the report.
                const ExportVariant variant
                    = fromRawValue(std::type_identity<ExportVariant>(), entry.key()).value_or(ExportVariant::original);
                problems.append({scopeKey, problemOf(scope, body.key(), variant, *entry, status, originalRecord)});
            }
        }
    }
    return sorted(std::move(problems));
}

QString DiagnosticReporter::makeReport() const
{
    // The four lists are gathered first because each is used twice: for its count in the summary
    // and for its own section below.
    const QList<Problem> timelineFailed = timelineProblems(ExportStatus::failed);
    const QList<Problem> timelineInProgress = timelineProblems(ExportStatus::inProgress);
    const QList<Problem> collectionFailed = collectionProblems(ExportStatus::failed);
    const QList<Problem> collectionInProgress = collectionProblems(ExportStatus::inProgress);
    const ExportRecordStore& timeline = m_inputs.timelineStore;
    const CollectionExportRecordStore& collections = m_inputs.collectionStore;

    QStringList lines;
    lines << QStringLiteral("Lumvale diagnostic report") << QStringLiteral("Generated: ") + formatDate(m_inputs.now())
          << QStringLiteral("App version: %1 (%2)").arg(m_inputs.appVersion, m_inputs.buildNumber)
          << QStringLiteral("Destination ID: ") + m_inputs.destinationId.value_or(QStringLiteral("<none>")) << QString();
    appendCatchUp(lines, m_inputs.lastCatchUpSummary);
    lines << QString() << QStringLiteral("== Summary ==");
    // The total is 0 while configuration is pending, which matches the empty problem lists.
    lines << QStringLiteral("Timeline store state: ") + toRawValue(timeline.state())
          << QStringLiteral("  Total records:        %1")
                 .arg(timeline.configurationPending() ? 0 : timeline.storedRecords().size());
    appendFailedCount(lines, timelineFailed);
    lines << QStringLiteral("  In-progress variants: %1").arg(timelineInProgress.size());

    qsizetype placements = 0;
    qsizetype records = 0;
    if (!collections.configurationPending()) {
        placements = collections.storedPlacements().size();
        // Counts bodies per placement, so an asset in two placements counts twice: placements with
        // 3 and 2 bodies give 5.
        for (const auto& bodies : collections.storedRecordBodies())
            records += bodies.size();
    }
    lines << QStringLiteral("Collection store state: ") + toRawValue(collections.state())
          << QStringLiteral("  Placements:           %1").arg(placements)
          << QStringLiteral("  Total records:        %1").arg(records);
    appendFailedCount(lines, collectionFailed);
    lines << QStringLiteral("  In-progress variants: %1").arg(collectionInProgress.size()) << QString();

    // Failures of both stores come first, then the variants still in progress.
    appendSection(lines, QStringLiteral("Failed variants — Timeline"), timelineFailed);
    appendSection(lines, QStringLiteral("Failed variants — Collections"), collectionFailed);
    appendSection(lines, QStringLiteral("In-progress variants — Timeline"), timelineInProgress);
    appendSection(lines, QStringLiteral("In-progress variants — Collections"), collectionInProgress);
    // join() puts no line break after the last entry, so one is added to end the text.
    return lines.join(u'\n') + u'\n';
}

} // namespace lv
