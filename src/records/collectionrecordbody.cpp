/*
 * Converts an asset's variant records between the map keyed by stored text and two other forms: a
 * map keyed by known variants, and JSON as a tree or a stream. The text-keyed map is what both
 * JSON routes carry, so a key that names no known variant passes through them. Such a key is lost
 * in variantRecords, and a body rebuilt from its result no longer holds it.
 */
#include "records/collectionrecordbody.h"

#include "persistence/recordlog/exportrecordsnapshot.h"
#include "platform/core/json.h"
#include "platform/core/jsonstreamwriter.h"

#include <QJsonObject>

#include <algorithm>

namespace lv {

QMap<ExportVariant, ExportVariantRecord> CollectionRecordBody::variantRecords() const
{
    QMap<ExportVariant, ExportVariantRecord> known;
    for (auto it = variants.cbegin(); it != variants.cend(); ++it) {
        if (const std::optional<ExportVariant> variant = fromRawValue(std::type_identity<ExportVariant>(), it.key()))
            known.insert(*variant, it.value());
    }
    return known;
}

bool CollectionRecordBody::hasDoneVariant() const
{
    // Looks at the stored map and not at variantRecords, so a done record under an unknown key
    // counts as well.
    return std::any_of(variants.cbegin(), variants.cend(),
                       [](const ExportVariantRecord& record) { return record.status == ExportStatus::done; });
}

CollectionRecordBody CollectionRecordBody::fromVariantRecords(const QMap<ExportVariant, ExportVariantRecord>& records)
{
    CollectionRecordBody body;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        body.variants.insert(toRawValue(it.key()), it.value());
    return body;
}

QJsonValue CollectionRecordBody::toJson() const
{
    QJsonObject object;
    json::put(object, QStringLiteral("variants"), variants);
    return object;
}

void CollectionRecordBody::toJsonStream(json::StreamWriter& writer) const
{
    writer.beginObject();
    writer.key(u"variants");
    json::writeStreamedMap(writer, variants);
    writer.endObject();
}

CollectionRecordBody CollectionRecordBody::fromJson(const QJsonValue& value)
{
    return {json::required<QMap<QString, ExportVariantRecord>>(json::asObject(value), u"variants")};
}

CollectionRecordBody CollectionRecordBody::fromJsonStream(json::StreamValue& value)
{
    std::optional<QMap<QString, ExportVariantRecord>> variants;
    value.forEachMember([&variants](QByteArrayView key, json::StreamValue& member) {
        if (key == "variants")
            variants = json::decodeMember(member, u"variants", [](json::StreamValue& map) {
                return json::decodeStreamedMap<QMap<QString, ExportVariantRecord>>(map, decodeStreamedVariantRecord);
            });
    });
    // An empty object is valid to the loop above and leaves the optional unset, so the check has
    // to come before it is dereferenced below.
    if (!variants)
        json::detail::throwMissingKey(u"variants");
    return {std::move(*variants)};
}

} // namespace lv
