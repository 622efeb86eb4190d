#pragma once

#include "model/library/assetdescriptor.h"
#include "platform/photos/asset.h"

#include <memory>
#include <optional>

namespace lv {

// An asset as the thumbnail reader, the caches and the grid share it. Immutable;
// copies share one state and may cross threads.
class ThumbnailAsset {
public:
    ThumbnailAsset(AssetDescriptor descriptor, std::optional<Asset> libraryAsset, qint64 contentRevision = 0);

    const AssetDescriptor& descriptor() const { return m_data->descriptor; }
    // The library object to request images from; absent for made-up assets.
    const std::optional<Asset>& libraryAsset() const { return m_data->libraryAsset; }
    // The thumbnail content revision the object was made for.
    qint64 contentRevision() const { return m_data->contentRevision; }

    // The same asset stamped with another content revision.
    ThumbnailAsset withContentRevision(qint64 contentRevision) const;
    // "<revision>:<id>": the same asset at another revision is preheated separately.
    QString preheatKey() const;

private:
    struct Data {
        AssetDescriptor descriptor;
        std::optional<Asset> libraryAsset;
        qint64 contentRevision = 0;
    };
    std::shared_ptr<const Data> m_data;
};

} // namespace lv
