/*
 * Reads and writes the collection history as one object with a version, the placements, and the
 * records nested by placement and asset. The reader fills three optionals as the members arrive,
 * so their order in the file does not matter, and it builds a snapshot only once all three were
 * found.
 */
#include "records/collectionsnapshot.h"

#include <optional>

namespace lv {

namespace {

using json::StreamValue;

QHash<QString, CollectionRecordBody> placementRecords(StreamValue& value)
{
    return json::decodeStreamedMap<QHash<QString, CollectionRecordBody>>(value, CollectionRecordBody::fromJsonStream);
}

} // namespace

CollectionSnapshot CollectionSnapshot::fromJsonStream(StreamValue& value)
{
    std::optional<qint64> version;
    std::optional<Placements> placements;
    std::optional<RecordBodies> records;
    value.forEachMember([&](QByteArrayView key, StreamValue& member) {
        if (key == "version")
            version = json::decodeMember<qint64>(member, u"version");
        else if (key == "placements")
            placements = json::decodeMember(member, u"placements", [](StreamValue& map) {
                return json::decodeStreamedMap<Placements>(map);
            });
        else if (key == "records")
            records = json::decodeMember(member, u"records", [](StreamValue& map) {
                return json::decodeStreamedMap<RecordBodies>(map, placementRecords);
            });
    });
    // These checks run after the whole object was read and in a fixed order: if placements and
    // records are both missing, the error names placements.
    if (!version)
        json::detail::throwMissingKey(u"version");
    if (!placements)
        json::detail::throwMissingKey(u"placements");
    if (!records)
        json::detail::throwMissingKey(u"records");
    return {*version, std::move(*placements), std::move(*records)};
}

void CollectionSnapshot::toJsonStream(json::StreamWriter& writer) const
{
    writer.beginObject();
    writer.member(QStringLiteral("version"), version);
    writer.key(QStringLiteral("placements"));
    json::writeStreamedMap(writer, placements);
    writer.key(QStringLiteral("records"));
    writer.beginObject();
    // A hash has no stable order of its own, so sorting makes equal histories list their
    // placements in the same order.
    for (const QString& placementId : json::sortedKeys(records.keys())) {
        writer.key(placementId);
        json::writeStreamedMap(writer, records.value(placementId));
    }
    writer.endObject();
    writer.endObject();
}

} // namespace lv
