#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "ui/design/covertile.h"

#include <QString>

#include <optional>

namespace lv {

// The title of a collection's tile; untitled collections get a stand-in.
QString collectionTileTitle(const PhotoCollectionDescriptor& collection);
// The second line of a collection's tile; a single space where there is nothing to
// say, so the line keeps its height. `photoCount` is absent while still counting.
QString coverTileCaption(PhotoCollectionDescriptor::Kind kind, std::optional<qint64> photoCount, qint64 albumCount);
// The spoken label of a collection's tile.
QString collectionTileAccessibilityLabel(const PhotoCollectionDescriptor& collection, std::optional<qint64> photoCount,
                                         qint64 albumCount, bool isFullyExported, const CoverTileContent& content);

} // namespace lv
