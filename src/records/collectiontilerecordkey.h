#pragma once

#include <QHashFunctions>
#include <QString>

namespace lv {

// The tile of one asset in one placement.
struct CollectionTileRecordKey {
    QString placementId;
    QString assetId;
    friend bool operator==(const CollectionTileRecordKey&, const CollectionTileRecordKey&) = default;
};

inline size_t qHash(const CollectionTileRecordKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.placementId, key.assetId);
}

} // namespace lv
