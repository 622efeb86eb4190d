#pragma once

#include "model/library/photofetchscope.h"
#include "photolibrary/thumbnailasset.h"
#include "photolibrary/thumbnailrequeststate.h"
#include "photolibrary/thumbnailspec.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace lv {

// The photo library side of the production thumbnail reader. The fetches run on
// the reader's queue; image requests, their cancellation and caching run on the
// main thread, where the library's image managers live.
class LibraryThumbnailBackend {
public:
    using RequestId = ThumbnailRequestState::RequestId;
    static constexpr RequestId noRequest = 0;

    virtual ~LibraryThumbnailBackend() = default;

    // Blocking, on the reader's queue.
    virtual QList<ThumbnailAsset> thumbnailAssets(const QStringList& localIdentifiers) = 0;
    virtual QList<ThumbnailAsset> coverAssets(const PhotoFetchScope& scope, qint64 limit) = 0;

    // Main thread; never called for a cancelled request. Returns noRequest when
    // no request was made (the state is then resumed with no source).
    virtual RequestId requestImage(const ThumbnailAsset& asset, const ThumbnailSpec& spec,
                                   const std::shared_ptr<ThumbnailRequestState>& state) = 0;
    virtual void cancelImageRequest(RequestId id) = 0;
    virtual void startCaching(const QList<Asset>& assets) = 0;
    virtual void stopCaching(const QList<Asset>& assets) = 0;
};

} // namespace lv
