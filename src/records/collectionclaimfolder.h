#pragma once

#include <QHashFunctions>
#include <QString>

namespace lv {

// A placement's folder plus a subfolder ("" for the placement folder itself).
struct CollectionClaimFolder {
    QString placementId;
    QString subfolder;
    friend bool operator==(const CollectionClaimFolder&, const CollectionClaimFolder&) = default;
};

inline size_t qHash(const CollectionClaimFolder& folder, size_t seed = 0)
{
    return qHashMulti(seed, folder.placementId, folder.subfolder);
}

} // namespace lv
