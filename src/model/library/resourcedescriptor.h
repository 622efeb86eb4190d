#pragma once

#include "platform/photos/assetresourcetype.h"

#include <QString>

#include <optional>

namespace lv {

// One stored file of an asset, as the photo library describes it.
struct ResourceDescriptor {
    AssetResourceType type = AssetResourceType::photo;
    QString originalFilename;
    std::optional<qint64> fileSize;
    std::optional<QString> uniformTypeIdentifier;

    // The library's reported size, kept only when it is a positive integer.
    static std::optional<qint64> fileSizeFromReported(const std::optional<qint64>& reported);

    friend bool operator==(const ResourceDescriptor&, const ResourceDescriptor&) = default;
};

} // namespace lv
