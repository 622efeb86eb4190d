#pragma once

#include "model/library/resourcedescriptor.h"

#include <QList>
#include <QString>

#include <optional>

namespace lv {

// File name and size of an asset's primary resource, with all its resources.
struct AssetDetails {
    std::optional<QString> originalFilename;
    std::optional<qint64> fileSize;
    QList<ResourceDescriptor> resources;

    // The primary resource is the first photo, else the first video, else the first resource.
    static AssetDetails fromResources(QList<ResourceDescriptor> resources);
};

} // namespace lv
