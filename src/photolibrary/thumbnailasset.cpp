/*
 * Builds each asset around one shared constant state, so stamping a new revision makes a separate
 * state and leaves the copies already handed out as they were.
 */
#include "photolibrary/thumbnailasset.h"

namespace lv {

ThumbnailAsset::ThumbnailAsset(AssetDescriptor descriptor, std::optional<Asset> libraryAsset, qint64 contentRevision)
    : m_data(std::make_shared<const Data>(Data{std::move(descriptor), std::move(libraryAsset), contentRevision}))
{
}

ThumbnailAsset ThumbnailAsset::withContentRevision(qint64 contentRevision) const
{
    return ThumbnailAsset(descriptor(), libraryAsset(), contentRevision);
}

QString ThumbnailAsset::preheatKey() const
{
    return QString::number(contentRevision()) + u':' + descriptor().id;
}

} // namespace lv
