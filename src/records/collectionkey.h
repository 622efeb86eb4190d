#pragma once

#include "model/records/exportplacement.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace lv {

// The collection a placement was made for; an absent identifier differs from every present one.
struct CollectionKey {
    ExportPlacement::Kind kind = ExportPlacement::Kind::favorites;
    std::optional<QString> identifier;

    static CollectionKey of(const ExportPlacement& placement)
    {
        return {placement.kind, placement.collectionLocalIdentifier};
    }

    friend bool operator==(const CollectionKey&, const CollectionKey&) = default;
};

inline size_t qHash(const CollectionKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.kind, key.identifier.has_value(), key.identifier.value_or(QString()));
}

} // namespace lv
