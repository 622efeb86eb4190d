/*
 * Encodes a run summary as sorted JSON while keeping its failure list out of the document tree.
 * The summary's other members go through toJson on a copy without failures; their keys are then
 * written in order, and at "failures" the real list is streamed from the original instead.
 */
#include "autoexport/autosyncrunsummarycodec.h"

#include "platform/core/jsonstreamwriter.h"

#include <QJsonObject>

namespace lv {

namespace {

// About what one failure takes in the file.
constexpr qsizetype kBytesPerFailure = 480;

const QString kFailures = QStringLiteral("failures");
const QString kAssetId = QStringLiteral("assetId");
const QString kCategory = QStringLiteral("category");
const QString kErrorSignature = QStringLiteral("errorSignature");
const QString kFailedAt = QStringLiteral("failedAt");
const QString kLocalizedDescription = QStringLiteral("localizedDescription");
const QString kPlacement = QStringLiteral("placement");
const QString kVariant = QStringLiteral("variant");

// Every field toJson writes (placements compare by id alone).
bool samePlacement(const ExportPlacement& a, const ExportPlacement& b)
{
    // This decides whether a finished tree may be reused, so a field added to the placement's JSON
    // must be added here too. With the id alone, a failure whose placement has the same id but
    // another displayName would be written with the previous name.
    return a.kind == b.kind && a.id == b.id && a.displayName == b.displayName
        && a.collectionLocalIdentifier == b.collectionLocalIdentifier && a.relativePath == b.relativePath
        && a.createdAt == b.createdAt;
}

// The members ExportRunFailureDetail::toJson gives, in the codec's key order.
// A run's failures mostly share a few placements: each one's tree is made once.
void writeFailures(json::StreamWriter& writer, const QList<ExportRunFailureDetail>& failures)
{
    // Only the last placement is remembered, so reuse depends on equal ones being adjacent: the
    // order A, A, B, A builds three trees.
    std::optional<ExportPlacement> lastPlacement;
    QJsonValue placementJson;
    writer.beginArray();
    for (const ExportRunFailureDetail& failure : failures) {
        if (!lastPlacement || !samePlacement(*lastPlacement, failure.placement)) {
            lastPlacement = failure.placement;
            placementJson = failure.placement.toJson(DateCoding::referenceDate);
        }
        writer.beginObject();
        writer.member(kAssetId, failure.assetId);
        writer.member(kCategory, failure.category);
        writer.member(kErrorSignature, failure.errorSignature);
        writer.member(kFailedAt, json::ReferenceDate{failure.failedAt});
        writer.member(kLocalizedDescription, failure.localizedDescription);
        writer.key(kPlacement);
        writer.value(placementJson);
        writer.member(kVariant, failure.variant);
        writer.endObject();
    }
    writer.endArray();
}

} // namespace

QByteArray AutoSyncRunSummaryCodec::encode(const ExportRunSummary& summary)
{
    ExportRunSummary rest = summary;
    // The list is cleared on the copy only. The key "failures" still has to come out of toJson for
    // an empty list, because the loop below calls writeFailures only when it meets that key.
    rest.failures.clear();
    const QJsonObject members = rest.toJson().toObject();
    json::StreamWriter writer(json::Style::prettySorted);
    // The added one leaves room for the other members, and for a run without failures.
    writer.reserve(kBytesPerFailure * (summary.failures.size() + 1));
    writer.beginObject();
    for (const QString& key : json::sortedKeys(members.keys())) {
        writer.key(key);
        if (key == kFailures)
            writeFailures(writer, summary.failures);
        else
            writer.value(members.value(key));
    }
    writer.endObject();
    return writer.take();
}

} // namespace lv
