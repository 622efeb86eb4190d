#pragma once

#include "model/records/exportplacement.h"
#include "records/collectionrecordbody.h"

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv::json {
class StreamWriter;
} // namespace lv::json

namespace lv {

// One line of the collection store's log. Only the payload of its kind is set.
struct CollectionLogOp {
    enum class Kind { upsertPlacement, upsertRecord, deleteRecord };

    Kind kind = Kind::upsertPlacement;
    QString placementId;
    ExportPlacement placement;
    QString assetId;
    CollectionRecordBody body;

    static CollectionLogOp upsertPlacement(const QString& placementId, const ExportPlacement& placement);
    static CollectionLogOp upsertRecord(const QString& placementId, const QString& assetId, CollectionRecordBody body);
    static CollectionLogOp deleteRecord(const QString& placementId, const QString& assetId);

    QJsonValue toJson() const;
    // The bytes of toJson's encoding, without a tree: one log line per operation.
    void toJsonStream(json::StreamWriter& writer) const;
    static CollectionLogOp fromJson(const QJsonValue& value);

    friend bool operator==(const CollectionLogOp&, const CollectionLogOp&) = default;
};

QString toRawValue(CollectionLogOp::Kind kind);
std::optional<CollectionLogOp::Kind> fromRawValue(std::type_identity<CollectionLogOp::Kind>, QStringView raw);

} // namespace lv
