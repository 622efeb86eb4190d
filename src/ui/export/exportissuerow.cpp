/*
 * Derives the texts of one row from an issue and two flags, and carries out its Retry. The texts
 * are computed on demand, and status and hint hang on two facts: whether the issue's reason rules
 * out a retry and whether it has a retry entry. The static retry takes nothing from a row object;
 * it looks the issue up among freshly collected ones before it writes through the auto-sync
 * manager.
 */
#include "ui/export/exportissuerow.h"

#include "app/appenvironment.h"
#include "autoexport/autosyncmanager.h"
#include "destination/exportdestinationmanager.h"
#include "platform/core/relativedateformatter.h"

namespace lv {

namespace {

// An absent entry and an unknown category end in the same general sentence, so a row has text in
// either case.
QString categorySentence(const std::optional<RetryEntry>& retry)
{
    if (!retry)
        return u"Lumvale couldn't export this item."_qs;
    switch (retry->category) {
    case AutoSyncFailureCategory::destinationUnavailable:
        return u"Lumvale couldn't reach the destination folder."_qs;
    case AutoSyncFailureCategory::destinationPermission:
        return u"Lumvale can't write to the destination folder."_qs;
    case AutoSyncFailureCategory::destinationNoSpace:
        return u"The destination drive doesn't have enough space."_qs;
    case AutoSyncFailureCategory::destinationCollision:
        return u"A file already exists at the export location."_qs;
    case AutoSyncFailureCategory::assetMissing:
        return u"The photo library couldn't find this item."_qs;
    case AutoSyncFailureCategory::resourceMissing:
        return u"The photo library couldn't provide this version of the item."_qs;
    case AutoSyncFailureCategory::photoKitTransient:
        return u"The photo library couldn't finish exporting this item."_qs;
    case AutoSyncFailureCategory::iCloudTransient:
        return u"Lumvale couldn't download this item from the cloud."_qs;
    case AutoSyncFailureCategory::unknown:
        break;
    }
    return u"Lumvale couldn't export this item."_qs;
}

} // namespace

// The issue is held by reference, so it must outlive the row.
ExportIssueRow::ExportIssueRow(const ExportIssue& entry, bool canRetry, bool autoExportEnabled)
    : m_entry(entry)
    , m_canRetry(canRetry)
    , m_autoExportEnabled(autoExportEnabled)
{
}

QString ExportIssueRow::title(const QLocale& locale) const
{
    return m_entry.detailLine(locale);
}

std::optional<QString> ExportIssueRow::attemptsText() const
{
    // One attempt says no more than the row itself, so it gives no text; two give "2 attempts".
    if (!m_entry.retry || m_entry.retry->attemptCount < 2)
        return std::nullopt;
    return QString::number(m_entry.retry->attemptCount) + u" attempts"_qs;
}

QString ExportIssueRow::explanation() const
{
    // A text for the recorded reason comes first, then the stored message, then the category's
    // sentence; a blank message is passed over.
    if (std::optional<QString> explained =
            ExportVariantReason::explanation(m_entry.reason, ExportIssue::versionLabel(m_entry.id.variantRaw)))
        return *explained;
    // Without a category of its own, the stored failure says best what went wrong.
    const bool uncategorised = !m_entry.retry || m_entry.retry->category == AutoSyncFailureCategory::unknown;
    if (uncategorised && !m_entry.message.trimmed().isEmpty())
        return m_entry.message;
    return categorySentence(m_entry.retry);
}

QString ExportIssueRow::statusText(Date now, const RelativeDateFormatter& formatter) const
{
    if (!m_entry.failedAt)
        return u"Failure time unavailable"_qs;
    const QString failed = u"Last failed "_qs + formatter.format(*m_entry.failedAt, now);
    if (isSettled() || !m_entry.retry)
        return failed;
    if (!m_autoExportEnabled)
        return failed + u" · Auto Export is off"_qs;
    if (const std::optional<Date> next = m_entry.retry->nextEligibleAt) {
        // An eligible time equal to now already counts as reached: a time one second ahead gives
        // the auto-retry text, the present moment gives the eligible one.
        if (*next > now)
            return failed + u" · auto-retry "_qs + formatter.format(*next, now);
        return failed + u" · eligible to retry now"_qs;
    }
    if (!m_entry.retry->waitsForUser())
        return failed + u" · retries on the next Auto Export run"_qs;
    return failed + u" · needs action"_qs;
}

std::optional<QString> ExportIssueRow::hint() const
{
    if (isSettled() || m_entry.retry)
        return std::nullopt;
    // A raw variant that maps to no enum value is treated like a missing scope.
    if (!m_entry.scopeKey || !fromRawValue(std::type_identity<ExportVariant>(), m_entry.id.variantRaw))
        return u"This item can't be retried here."_qs;
    return u"Use a manual export to retry this item."_qs;
}

void ExportIssueRow::retry(const ExportIssue& entry, const AppEnvironment& environment)
{
    AutoSyncManager& autoSync = *environment.autoSyncManager;
    const ExportIssue::Collected current = ExportIssue::collectIssues(
        environment.exportDestinationManager->identity().stableId, *environment.exportRecordStore,
        *environment.collectionExportRecordStore, autoSync.currentRetryState(),
        autoSync.reducerState().destination.stableId);
    // The target is searched for among the issues as they stand now, since the row may have been
    // drawn from an older state.
    const std::optional<ExportIssue::RetryTarget> target = entry.retryTarget(current.issues);
    if (!target)
        return;
    autoSync.updateRetryEntry(entry.id.assetId, target->scopeKey, target->variant, entry.destinationId, target->entry);
}

} // namespace lv
