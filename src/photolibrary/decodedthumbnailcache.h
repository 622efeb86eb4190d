#pragma once

#include "photolibrary/costlimitedcache.h"
#include "photolibrary/thumbnaildeliverymode.h"
#include "platform/async/task.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// Decoded thumbnails by asset, size, delivery mode and content revision. Requests
// for one key share one decode; a high-quality image also serves fast requests.
// Main thread only, except the synchronous lookups, which any thread may use.
class DecodedThumbnailCache {
public:
    struct Key {
        QString assetId;
        // Exactly as the caller asks; not rounded here.
        QSizeF quantizedSize;
        ThumbnailDeliveryMode deliveryMode = ThumbnailDeliveryMode::fast;
        qint64 contentRevision = 0;

        Key withDeliveryMode(ThumbnailDeliveryMode mode) const;

        // Sizes compare as doubles: a NaN equals nothing.
        friend bool operator==(const Key& lhs, const Key& rhs)
        {
            return lhs.assetId == rhs.assetId && lhs.quantizedSize.width() == rhs.quantizedSize.width()
                && lhs.quantizedSize.height() == rhs.quantizedSize.height() && lhs.deliveryMode == rhs.deliveryMode
                && lhs.contentRevision == rhs.contentRevision;
        }
    };

    using Decoder = std::function<Task<std::optional<QImage>>(const Key&)>;

    DecodedThumbnailCache(qint64 costLimit, qint64 countLimit, Decoder decode);

    // Never fails. A cancelled caller still receives the shared decode's result;
    // when it was the last one waiting, the decode is cancelled.
    Task<std::optional<QImage>> image(const Key& key, Decoder decoder = {});
    // Forgets every image and cancels every decode; what they still yield is not stored.
    void removeAll();

    // For views that show an image without waiting: the high-quality image, else the fast one.
    std::optional<QImage> cachedImage(const QString& assetId, QSizeF size, qint64 contentRevision) const;
    std::optional<QImage> storedImage(const Key& key) const;
    qint64 storedCount() const;
    // The bytes of the stored images, as counted against the cost limit.
    qint64 storedCost() const;

private:
    struct State;
    static Task<std::optional<QImage>> imageIn(std::shared_ptr<State> state, Key key, Decoder decoder);
    static Task<std::optional<QImage>> decodeTask(std::weak_ptr<State> weak, Key key, Decoder decoder,
                                                  qint64 generation, qint64 entryId);
    static void releaseWaiter(State& state, const Key& key, qint64 entryId);

    std::shared_ptr<State> m_state;
};

size_t qHash(const DecodedThumbnailCache::Key& key, size_t seed = 0);

} // namespace lv
