#pragma once

#include "platform/core/date.h"
#include "platform/photos/assetmediatype.h"
#include "platform/photos/assetresourcetype.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

struct Asset;

// What the photo library says about one asset.
struct AssetDescriptor {
    // Media subtype bit of a Live Photo.
    static constexpr quint64 kLivePhotoSubtype = 8;

    QString id;
    std::optional<Date> creationDate;
    AssetMediaType mediaType = AssetMediaType::unknown;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    double duration = 0;
    bool hasAdjustments = false;
    std::optional<QString> originalUTI;
    bool isLivePhoto = false;

    // Whether an asset counts as a Live Photo. The resource types are listed
    // only for the thorough check of an image without the Live Photo subtype.
    static bool isLivePhotoAsset(AssetMediaType mediaType, quint64 mediaSubtypes, bool thoroughCheck,
        const std::function<QList<AssetResourceType>()>& resourceTypes);

    // The asset's own properties; isLivePhoto from its subtype alone, no original UTI.
    static AssetDescriptor fromAsset(const Asset& asset);

    friend bool operator==(const AssetDescriptor&, const AssetDescriptor&) = default;
};

} // namespace lv
