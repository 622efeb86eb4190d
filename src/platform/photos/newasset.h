#pragma once

#include "platform/core/date.h"
#include "platform/photos/assetmediatype.h"
#include "platform/photos/assetresourcetype.h"

#include <QList>
#include <QString>

#include <optional>

namespace lv {

// A file that becomes one resource; the writer copies it into resources/.
struct NewResource {
    AssetResourceType type = AssetResourceType::photo;
    QString sourcePath;
    // Defaults to the source file's name.
    QString originalFilename;
    QString uniformTypeIdentifier;
    ResourceAvailability availability = ResourceAvailability::local;
};

// An asset to add. It counts as edited when it carries edit resources.
struct NewAsset {
    std::optional<Date> creationDate;
    AssetMediaType mediaType = AssetMediaType::image;
    quint32 mediaSubtypes = 0;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    double duration = 0;
    bool isFavorite = false;
    bool isHidden = false;
    AssetSourceType sourceType = AssetSourceType::user;
    QString uniformTypeIdentifier;
    QList<NewResource> resources;
};

} // namespace lv
