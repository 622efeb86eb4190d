#pragma once

#include "model/library/photofetchscope.h"
#include "photolibrary/thumbnailasset.h"
#include "photolibrary/thumbnailspec.h"
#include "platform/async/task.h"

#include <QImage>
#include <QList>
#include <QStringList>

#include <optional>

namespace lv {

// Where the library views get small images of assets. Called on the main thread;
// implementations copy their arguments at the call, so a task may be awaited later.
class ThumbnailReading {
public:
    virtual ~ThumbnailReading() = default;

    // Unknown identifiers are left out; empty when the calling task is already cancelled.
    virtual Task<QList<ThumbnailAsset>> thumbnailAssets(const QStringList& localIdentifiers) = 0;
    // Absent when there is no image or the calling task is cancelled.
    virtual Task<std::optional<QImage>> image(const ThumbnailAsset& asset, const ThumbnailSpec& spec) = 0;
    virtual Task<void> updateCaching(const QList<ThumbnailAsset>& start, const QList<ThumbnailAsset>& stop) = 0;
    // At most 4 assets; throws CancellationError when the calling task is cancelled.
    virtual Task<QList<ThumbnailAsset>> coverAssets(const PhotoFetchScope& scope, qint64 limit) = 0;
};

} // namespace lv
