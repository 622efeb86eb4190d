/*
 * Turns export records into display lines. assetDetailStatusRows() walks a fixed table of
 * versions, skips those without a record or not wanted for the placement, picks the label and
 * passes each remaining record to assetDetailStatusRow(), which chooses wording and tone by
 * status.
 */
#include "ui/library/assetdetailstatusrow.h"

#include "platform/core/localedateformatter.h"

namespace lv {

namespace {

struct Candidate {
    ExportVariant variant;
    const char* label;
};

// Table order is the order of the lines on screen; the map's own order plays no part.
constexpr Candidate kCandidates[] = {
    {ExportVariant::original, "Original"},
    {ExportVariant::originalPairedVideo, "Live Photo video"},
    {ExportVariant::edited, "Edited"},
    {ExportVariant::editedPairedVideo, "Edited Live Photo video"},
};

} // namespace

AssetDetailStatusRow assetDetailStatusRow(const ExportVariantRecord& record, const QString& label)
{
    using Tone = AssetDetailStatusRow::Tone;
    static const LocaleDateFormatter exportDate(LocaleDateFormatter::Style::mediumStyle,
                                                LocaleDateFormatter::Style::shortStyle);
    switch (record.status) {
    case ExportStatus::pending:
        return {label + QStringLiteral(": Pending"), Tone::primary};
    case ExportStatus::inProgress:
        return {label + QStringLiteral(": In progress"), Tone::primary};
    case ExportStatus::done: {
        QString text = label + QStringLiteral(": Exported");
        if (record.exportDate)
            text += u' ' + exportDate.format(*record.exportDate, QLocale());
        return {text, Tone::primary};
    }
    // Leaves the switch: the failure text is chosen below, first an explanation of the recorded
    // reason in the secondary tone, and without one the last error in red.
    case ExportStatus::failed:
        break;
    }
    if (const std::optional<QString> explanation = ExportVariantReason::explanation(record.reason, label))
        return {*explanation, Tone::secondary};
    return {label + QStringLiteral(" failed: ") + record.lastError.value_or(QStringLiteral("Unknown error")), Tone::red};
}

QList<AssetDetailStatusRow> assetDetailStatusRows(bool hasEdits, ExportPlacement::Kind placementKind,
                                                  const QMap<ExportVariant, ExportVariantRecord>& records)
{
    QList<AssetDetailStatusRow> rows;
    for (const Candidate& candidate : kCandidates) {
        if (placementKind == ExportPlacement::Kind::sharedAlbum && candidate.variant != ExportVariant::original)
            continue;
        const auto record = records.constFind(candidate.variant);
        if (record == records.cend())
            continue;
        // With hasEdits false, the line of a finished edited version starts with "JPEG: Exported";
        // with hasEdits true it starts with "Edited: Exported".
        const bool conversion = candidate.variant == ExportVariant::edited && !hasEdits;
        rows << assetDetailStatusRow(*record, conversion ? QStringLiteral("JPEG") : QString::fromLatin1(candidate.label));
    }
    return rows;
}

} // namespace lv
