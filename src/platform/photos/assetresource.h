#pragma once

#include "platform/photos/assetresourcetype.h"

#include <QString>
#include <QVariant>

namespace lv {

// One stored file of an asset.
struct AssetResource {
    QString assetLocalIdentifier;
    AssetResourceType type = AssetResourceType::photo;
    QString originalFilename;
    QString uniformTypeIdentifier;
    qint64 fileSize = 0;
    ResourceAvailability availability = ResourceAvailability::local;
    // Relative to the library's resources/ folder, as the catalog writer chose it.
    QString relativePath;

    // Key-value access: "fileSize" gives a qint64; unknown keys an invalid QVariant.
    QVariant value(QStringView key) const;

    friend bool operator==(const AssetResource&, const AssetResource&) = default;
};

} // namespace lv
