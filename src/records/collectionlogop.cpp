/*
 * Converts collection log operations to and from JSON. The factories fill only the payload their
 * kind needs, and both writers leave the other payloads out. Reading goes back through the same
 * factories, so a parsed operation has the same shape as a freshly made one. The tree writer and
 * the stream writer must be changed together, as they promise the same bytes.
 */
#include "records/collectionlogop.h"

#include "model/coding/rawvaluenames.h"
#include "platform/core/json.h"
#include "platform/core/jsonstreamwriter.h"

#include <QJsonObject>

namespace lv {

namespace {
// These names are written into the log as the value of "op", so renaming one makes existing log
// lines unreadable.
constexpr RawValueNames<CollectionLogOp::Kind, 3> kKinds({
    QLatin1String("upsertPlacement"),
    QLatin1String("upsertRecord"),
    QLatin1String("deleteRecord"),
});
} // namespace

CollectionLogOp CollectionLogOp::upsertPlacement(const QString& placementId, const ExportPlacement& placement)
{
    return {Kind::upsertPlacement, placementId, placement, {}, {}};
}

CollectionLogOp CollectionLogOp::upsertRecord(const QString& placementId, const QString& assetId,
                                              CollectionRecordBody body)
{
    return {Kind::upsertRecord, placementId, {}, assetId, std::move(body)};
}

CollectionLogOp CollectionLogOp::deleteRecord(const QString& placementId, const QString& assetId)
{
    return {Kind::deleteRecord, placementId, {}, assetId, {}};
}

QJsonValue CollectionLogOp::toJson() const
{
    QJsonObject object;
    json::put(object, QStringLiteral("op"), kind);
    json::put(object, QStringLiteral("placementId"), placementId);
    switch (kind) {
    case Kind::upsertPlacement:
        json::put(object, QStringLiteral("placement"), placement);
        break;
    case Kind::upsertRecord:
        json::put(object, QStringLiteral("assetId"), assetId);
        json::put(object, QStringLiteral("record"), body);
        break;
    case Kind::deleteRecord:
        json::put(object, QStringLiteral("assetId"), assetId);
        break;
    }
    return object;
}

void CollectionLogOp::toJsonStream(json::StreamWriter& writer) const
{
    // Members go out in sorted key order, because QJsonObject sorts its keys and toJson's bytes
    // must be matched. A deletion gives assetId, op, placementId; a record upsert adds record at
    // the end. A new member has to be placed by its name.
    writer.beginObject();
    if (kind != Kind::upsertPlacement)
        writer.member(u"assetId", assetId);
    writer.member(u"op", kind);
    if (kind == Kind::upsertPlacement)
        writer.member(u"placement", placement);
    writer.member(u"placementId", placementId);
    if (kind == Kind::upsertRecord)
        writer.member(u"record", body);
    writer.endObject();
}

CollectionLogOp CollectionLogOp::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    const Kind kind = json::required<Kind>(object, u"op");
    const QString placementId = json::required<QString>(object, u"placementId");
    // The kind decides which further members are required, so it is read before them.
    switch (kind) {
    case Kind::upsertPlacement:
        return upsertPlacement(placementId, json::required<ExportPlacement>(object, u"placement"));
    case Kind::upsertRecord:
        return upsertRecord(placementId, json::required<QString>(object, u"assetId"),
                            json::required<CollectionRecordBody>(object, u"record"));
    case Kind::deleteRecord:
        return deleteRecord(placementId, json::required<QString>(object, u"assetId"));
    }
    // The three kinds return inside the switch, so only a value outside the enum would reach this
    // line.
    return deleteRecord(placementId, {});
}

QString toRawValue(CollectionLogOp::Kind kind)
{
    return kKinds.name(kind);
}

// The type_identity argument carries no data; it selects the overload by enum type, which a return
// type alone cannot do.
std::optional<CollectionLogOp::Kind> fromRawValue(std::type_identity<CollectionLogOp::Kind>, QStringView raw)
{
    return kKinds.value(raw);
}

} // namespace lv
