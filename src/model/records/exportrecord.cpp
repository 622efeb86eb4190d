/*
 * Reads and writes the export record of an asset, with its variants keyed by name. Writing has two
 * routes, a JSON tree and a direct stream, which must produce the same keys and values. Reading
 * accepts the nested layout and the earlier flat one, and turns the latter into a single original
 * variant.
 */
#include "model/records/exportrecord.h"

#include "platform/core/json.h"
#include "platform/core/jsonstreamwriter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lv {

namespace {

// Keys of the earlier layout that kept one variant directly on the record.
constexpr std::array<QLatin1String, 4> kFlatKeys{
    QLatin1String("filename"), QLatin1String("status"), QLatin1String("exportDate"), QLatin1String("lastError")};

// One key is enough, since a flat record need not carry all four.
bool hasFlatKeys(const QJsonObject& object)
{
    for (QLatin1String key : kFlatKeys) {
        if (object.contains(key))
            return true;
    }
    return false;
}

// Builds the variant from the record's own top-level keys. A missing status counts as pending, and
// the reason, which this layout does not hold, is derived from the status and the error text.
ExportVariantRecord flatVariantRecord(const QJsonObject& object)
{
    ExportVariantRecord record;
    record.filename = json::optional<QString>(object, u"filename");
    record.status = json::optional<ExportStatus>(object, u"status").value_or(ExportStatus::pending);
    record.exportDate = json::optional<Date>(object, u"exportDate");
    record.lastError = json::optional<QString>(object, u"lastError");
    switch (record.status) {
    case ExportStatus::inProgress:
        // An export still marked as running when its record is read is taken as cut short, so it
        // becomes failed with the interrupted reason. The label replaces any stored error text and
        // is read from the reason, which must therefore be set first.
        record.status = ExportStatus::failed;
        record.reason = ExportVariantReason::interrupted();
        record.lastError = record.reason->shortLabel();
        break;
    case ExportStatus::failed:
        // Stays absent when the text matches no known label.
        record.reason = ExportVariantReason::fromLegacyLabel(record.lastError);
        break;
    case ExportStatus::pending:
    case ExportStatus::done:
        break;
    }
    return record;
}

QMap<ExportVariant, ExportVariantRecord> knownVariants(const QMap<QString, ExportVariantRecord>& stored)
{
    QMap<ExportVariant, ExportVariantRecord> variants;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // A name that is not a known variant is dropped, so the rest of the record still loads;
        // writing the record back then loses that entry.
        if (const std::optional<ExportVariant> variant = fromRawValue(std::type_identity<ExportVariant>(), it.key()))
            variants.insert(*variant, it.value());
    }
    return variants;
}

} // namespace

QJsonValue ExportRecord::toJson() const
{
    QJsonObject variantObjects;
    for (auto it = variants.cbegin(); it != variants.cend(); ++it)
        variantObjects.insert(toRawValue(it.key()), it.value().toJson());

    QJsonObject object;
    json::put(object, QStringLiteral("id"), id);
    json::put(object, QStringLiteral("year"), year);
    json::put(object, QStringLiteral("month"), month);
    json::put(object, QStringLiteral("relPath"), relPath);
    object.insert(QStringLiteral("variants"), variantObjects);
    return object;
}

void ExportRecord::toJsonStream(json::StreamWriter& writer) const
{
    // Raw variant names are ASCII: their text order is the codec's key order.
    QList<std::pair<QString, const ExportVariantRecord*>> named;
    // The pointers refer into variants, which must stay unchanged until the loop below has written
    // them.
    for (auto it = variants.cbegin(); it != variants.cend(); ++it)
        named.append({toRawValue(it.key()), &it.value()});
    // The map runs in enum order, which starts with original, while text order gives edited,
    // editedPairedVideo, original, originalPairedVideo.
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The members are written by hand in key order: id, month, relPath, variants, year. A new
    // field must go in at its sorted place and into toJson as well.
    writer.beginObject();
    writer.member(u"id", id);
    writer.member(u"month", month);
    writer.member(u"relPath", relPath);
    writer.key(u"variants");
    writer.beginObject();
    for (const auto& [name, record] : named)
        writer.member(name, *record);
    writer.endObject();
    writer.member(u"year", year);
    writer.endObject();
}

ExportRecord ExportRecord::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    ExportRecord record;
    record.id = json::required<QString>(object, u"id");
    record.year = json::required<int>(object, u"year");
    record.month = json::required<int>(object, u"month");
    record.relPath = json::required<QString>(object, u"relPath");

    const auto stored = json::optional<QMap<QString, ExportVariantRecord>>(object, u"variants");
    // An empty map is a record whose variants were all removed; only a record
    // without a map, or one that still carries the flat keys, is the earlier layout.
    if (stored && (!stored->isEmpty() || !hasFlatKeys(object)))
        record.variants = knownVariants(*stored);
    else
        record.variants.insert(ExportVariant::original, flatVariantRecord(object));
    return record;
}

} // namespace lv
