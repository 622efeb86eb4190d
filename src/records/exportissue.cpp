/*
 * Turns the failed variant records of the timeline and collection stores into one sorted list of
 * issues, and decides which rows can be retried. collectIssues checks which stores belong to the
 * destination and hands their records to buildIssues, which makes a row for each failed variant
 * and attaches the retry entry that matches it. A row is a copy that can go stale, so retryTarget
 * looks it up again in the current list before it hands out what to retry.
 */
#include "records/exportissue.h"

#include "platform/core/localedateformatter.h"
#include "platform/core/text.h"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

using VariantRecords = QMap<QString, ExportVariantRecord>;

// What a builder knows of one failed variant record besides the record.
struct Row {
    ExportIssue::Key key;
    QString scopeLabel;
    std::optional<AutoSyncRetryScopeKey> scopeKey;
    // The original's record in the same placement, for its file name.
    std::optional<QString> originalFilename;
};

// A name of blanks alone counts as missing, so that makeIssue goes on to its next source.
bool isPresentName(const std::optional<QString>& name)
{
    return name && !name->trimmed().isEmpty();
}

bool isWholeSecond(Date date)
{
    const double seconds = date.unixSeconds();
    return seconds == std::floor(seconds);
}

// Finds the retry entry that stands for this very failure. The retry state must belong to the same
// destination, the row needs a scope and a known variant, and the record needs a date and must not
// be interrupted. An entry found under the same scope, asset and variant still counts only if its
// failure time agrees with the record, so an entry left from another attempt is not attached.
std::optional<RetryEntry> matchingRetryEntry(const ExportVariantRecord& record, const Row& row,
                                             const QString& destinationId,
                                             const AutoSyncRetryState& retryEntries,
                                             const std::optional<QString>& retryDestinationId)
{
    if (!retryDestinationId || *retryDestinationId != destinationId || !row.scopeKey
        || !fromRawValue(std::type_identity<ExportVariant>(), row.key.variantRaw)
        || record.reason == ExportVariantReason::interrupted() || !record.exportDate)
        return std::nullopt;
    const RetryEntry* entry = retryEntries.find({row.scopeKey->text(), row.key.assetId, row.key.variantRaw});
    if (!entry)
        return std::nullopt;
    const Date exported = *record.exportDate;
    if (entry->lastFailedAt == exported)
        return *entry;
    // A record date without a fraction also matches an entry from within that second. A record at
    // 1000 matches an entry at 1000.7, but one at 1000.2 does not, and neither does an entry at
    // 1001.2.
    if (isWholeSecond(exported) && std::floor(entry->lastFailedAt.unixSeconds()) == exported.unixSeconds())
        return *entry;
    return std::nullopt;
}

ExportIssue makeIssue(const ExportVariantRecord& record, const Row& row, const QString& destinationId,
                      const AutoSyncRetryState& retryEntries, const std::optional<QString>& retryDestinationId,
                      const ExportIssue::Metadata& metadata)
{
    const bool interrupted = record.reason == ExportVariantReason::interrupted();
    const auto details = metadata.constFind(row.key.assetId);
    std::optional<QString> filename;
    // The first name that is not blank wins: the failed record's own, then that of the original in
    // the same placement, then the one from the metadata.
    for (const std::optional<QString>& candidate :
         {record.filename, row.originalFilename,
          details == metadata.cend() ? std::nullopt : details->originalFilename}) {
        if (isPresentName(candidate)) {
            filename = candidate;
            break;
        }
    }
    // An interrupted record gets neither a failure date nor a retry entry, so its row sorts behind
    // the dated ones and canRetry refuses it.
    return {row.key,
            destinationId,
            row.scopeLabel,
            row.scopeKey,
            record.lastError.value_or(QStringLiteral("Failure details unavailable")),
            record.reason,
            interrupted ? std::nullopt : record.exportDate,
            matchingRetryEntry(record, row, destinationId, retryEntries, retryDestinationId),
            filename,
            details == metadata.cend() ? std::nullopt : details->creationDate};
}

// A failure recorded before the asset had a record of its own carries no year or
// month (both 0): it shows as the timeline alone rather than as a month that is none.
QString timelineLabel(const ExportRecord& record)
{
    if (record.year <= 0 || record.month < 1 || record.month > 12)
        return QStringLiteral("Timeline");
    // Pads both numbers: year 2024 and month 3 give "Timeline 2024-03".
    return QStringLiteral("Timeline %1-%2")
        .arg(record.year, 4, 10, QLatin1Char('0'))
        .arg(record.month, 2, 10, QLatin1Char('0'));
}

// Negative, zero or positive, as for text.
int compareSources(const ExportIssue::Source& lhs, const ExportIssue::Source& rhs)
{
    if (lhs.kind != rhs.kind)
        return lhs.kind == ExportIssue::Source::Kind::collection ? -1 : 1;
    return compareUnicodeScalars(lhs.placementId, rhs.placementId);
}

} // namespace

ExportIssue::Collected ExportIssue::collectIssues(const std::optional<QString>& destinationId,
                                                  const ExportRecordStore& timelineStore,
                                                  const CollectionExportRecordStore& collectionStore,
                                                  const AutoSyncRetryState& retryEntries,
                                                  const std::optional<QString>& retryDestinationId)
{
    // Two tests are applied to each store. One that is not ready is named as unavailable, yet its
    // records are still listed as long as its destination matches and no configuration is pending.
    // Without a destination neither store matches: both are named and the list is empty.
    Collected collected;
    const auto matches = [&destinationId](const RecordStoreBase& store) {
        return destinationId && store.configuredDestinationId() == destinationId;
    };
    const auto available = [&matches](const RecordStoreBase& store) {
        return matches(store) && store.state() == RecordStoreState::ready;
    };
    const auto readable = [&matches](const RecordStoreBase& store) {
        return matches(store) && !store.configurationPending();
    };
    if (!available(timelineStore))
        collected.unavailableSources.append(QStringLiteral("Timeline"));
    if (!available(collectionStore))
        collected.unavailableSources.append(QStringLiteral("Collections"));
    static const TimelineHistory::Records noRecords;
    static const CollectionExportRecordStore::RecordBodies noBodies;
    static const CollectionExportRecordStore::Placements noPlacements;
    const bool collections = readable(collectionStore);
    // No metadata is passed, so file names come from the records alone and creationDate stays
    // unset in these rows.
    collected.issues = buildIssues(destinationId.value_or(QString()),
                                   readable(timelineStore) ? timelineStore.storedRecords() : noRecords,
                                   collections ? collectionStore.storedRecordBodies() : noBodies,
                                   collections ? collectionStore.storedPlacements() : noPlacements, retryEntries,
                                   retryDestinationId, {});
    return collected;
}

QList<ExportIssue> ExportIssue::buildIssues(const QString& destinationId,
                                            const TimelineHistory::Records& timelineRecords,
                                            const CollectionExportRecordStore::RecordBodies& collectionRecords,
                                            const CollectionExportRecordStore::Placements& placements,
                                            const AutoSyncRetryState& retryEntries,
                                            const std::optional<QString>& retryDestinationId,
                                            const Metadata& metadata)
{
    QList<ExportIssue> issues;
    const auto add = [&](const ExportVariantRecord& record, const Row& row) {
        if (record.status == ExportStatus::failed)
            issues.append(makeIssue(record, row, destinationId, retryEntries, retryDestinationId, metadata));
    };
    for (const ExportRecord& record : timelineRecords) {
        // Read once per asset, so that a failed variant without a name can borrow the original's.
        // If there is no original, value() gives a default record and leaves the map as it is.
        const std::optional<QString> original = record.variants.value(ExportVariant::original).filename;
        for (auto variant = record.variants.cbegin(); variant != record.variants.cend(); ++variant)
            add(*variant, {{Source::timeline(), record.id, toRawValue(variant.key())}, timelineLabel(record),
                           AutoSyncRetryScopeKey::timeline(), original});
    }
    for (auto placed = collectionRecords.cbegin(); placed != collectionRecords.cend(); ++placed) {
        const auto placement = placements.constFind(placed.key());
        // Records may refer to a placement that is not in the map. Their rows are still shown,
        // labelled with the raw placement id, but they get no scope and therefore no retry entry.
        const bool known = placement != placements.cend();
        const QString label = known ? placement->displayName : QStringLiteral("Unknown placement ") + placed.key();
        const std::optional<AutoSyncRetryScopeKey> scope =
            known ? std::optional(AutoSyncRetryScopeKey::forPlacement(*placement)) : std::nullopt;
        for (auto asset = placed->cbegin(); asset != placed->cend(); ++asset) {
            const VariantRecords& variants = asset->variants;
            const std::optional<QString> original = variants.value(QStringLiteral("original")).filename;
            for (auto variant = variants.cbegin(); variant != variants.cend(); ++variant)
                add(*variant, {{Source::collection(placed.key()), asset.key(), variant.key()}, label, scope, original});
        }
    }
    std::sort(issues.begin(), issues.end(),
              [](const ExportIssue& lhs, const ExportIssue& rhs) { return lhs.sortsBefore(rhs); });
    return issues;
}

bool ExportIssue::sortsBefore(const ExportIssue& other) const
{
    // Unequal dates decide at once: the later one comes first, and a dated row precedes an undated
    // one. std::sort is not stable, so rows with equal dates are ordered further by label, asset,
    // variant and at last source, which keeps the list from shuffling between rebuilds.
    if (failedAt != other.failedAt)
        return failedAt && (!other.failedAt || *failedAt > *other.failedAt);
    for (const auto& [lhs, rhs] : {std::pair{&scopeLabel, &other.scopeLabel}, std::pair{&id.assetId, &other.id.assetId},
                                   std::pair{&id.variantRaw, &other.id.variantRaw}}) {
        if (const int order = compareUnicodeScalars(*lhs, *rhs))
            return order < 0;
    }
    return compareSources(id.source, other.id.source) < 0;
}

QString ExportIssue::detailLine(const QLocale& locale) const
{
    // The line has three parts in each case, as a missing name or date is replaced by a text. A
    // date that formats to nothing is treated like a missing one.
    static const LocaleDateFormatter dayFormatter(QStringLiteral("yMMMd"));
    const QString date = creationDate ? dayFormatter.format(*creationDate, locale) : QString();
    return QStringList{filename.value_or(QStringLiteral("Filename unavailable")),
                       date.isEmpty() ? QStringLiteral("Date unavailable") : date, versionLabel(id.variantRaw)}
        .join(QStringLiteral(" \u00b7 "));
}

QString ExportIssue::versionLabel(const QString& variantRaw)
{
    const std::optional<ExportVariant> variant = fromRawValue(std::type_identity<ExportVariant>(), variantRaw);
    if (!variant)
        return QStringLiteral("Unknown version");
    switch (*variant) {
    case ExportVariant::original:
        return QStringLiteral("Original");
    case ExportVariant::edited:
        return QStringLiteral("Edited");
    case ExportVariant::originalPairedVideo:
        return QStringLiteral("Live Photo video");
    case ExportVariant::editedPairedVideo:
        return QStringLiteral("Edited Live Photo video");
    }
    return QStringLiteral("Unknown version");
}

bool ExportIssue::reasonPreventsRetry() const
{
    // These two reasons rule out a retry even when a matching entry is attached, so a set retry
    // field alone does not mean that canRetry is true.
    return reason
        && (*reason == ExportVariantReason::editedUnavailableOriginalBackedUp()
            || *reason == ExportVariantReason::pairedVideoUnavailable());
}

bool ExportIssue::canRetry() const
{
    return retry && scopeKey && fromRawValue(std::type_identity<ExportVariant>(), id.variantRaw)
        && !reasonPreventsRetry();
}

std::optional<ExportIssue::RetryTarget> ExportIssue::retryTarget(const QList<ExportIssue>& current) const
{
    // Compares the whole row and not just its id. If the same variant failed again in the
    // meantime, its date or entry differs, nothing is found and the stale row starts no retry. The
    // reason is not weighed here; that is left to canRetry.
    const auto shown = std::find_if(current.cbegin(), current.cend(),
                                    [this](const ExportIssue& row) { return matchesIgnoringAssetDetails(row); });
    if (shown == current.cend() || !shown->scopeKey || !shown->retry)
        return std::nullopt;
    const std::optional<ExportVariant> variant = fromRawValue(std::type_identity<ExportVariant>(), shown->id.variantRaw);
    if (!variant)
        return std::nullopt;
    return RetryTarget{*shown->scopeKey, *variant, *shown->retry};
}

bool ExportIssue::matchesIgnoringAssetDetails(const ExportIssue& other) const
{
    // Leaves out filename and creationDate, so a row still matches after its asset details were
    // filled in. A new field that describes the failure itself belongs in this comparison.
    return id == other.id && destinationId == other.destinationId && scopeLabel == other.scopeLabel
        && scopeKey == other.scopeKey && message == other.message && reason == other.reason
        && failedAt == other.failedAt && retry == other.retry;
}

size_t qHash(const ExportIssue::Source& source, size_t seed)
{
    // The leading 0 or 1 keeps the kinds apart. The placement id is skipped for timeline sources,
    // which equality allows: equal sources still hash alike.
    if (source.kind == ExportIssue::Source::Kind::timeline)
        return qHashMulti(seed, 0);
    return qHashMulti(seed, 1, source.placementId);
}

size_t qHash(const ExportIssue::Key& key, size_t seed)
{
    // The source is hashed with its default seed and the result is mixed in, so the caller's seed
    // still affects the whole key.
    return qHashMulti(seed, qHash(key.source), key.assetId, key.variantRaw);
}

} // namespace lv
