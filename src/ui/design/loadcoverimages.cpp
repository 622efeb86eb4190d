/*
 * Queries a group's cover assets, then decodes them as concurrent children of one task group and
 * sorts the results back into query order. Cancellation is checked after each of the two stages
 * and goes before any other outcome, so a cancelled load never reports a failure or an empty
 * cover. Single images that fail to decode are left out.
 */
#include "ui/design/loadcoverimages.h"

#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/taskgroup.h"

#include <algorithm>
#include <map>

namespace lv {

namespace {

constexpr qint64 kCoverLimit = 4;

using Decoded = std::pair<qsizetype, std::optional<QImage>>;

// The id and size are taken by value because the coroutine can run on after the caller's arguments
// are gone. The position travels with the image so the order can be restored.
Task<Decoded> decode(PhotoLibraryService& service, qsizetype position, QString assetId, QSizeF size)
{
    Task<std::optional<QImage>> image = service.thumbnail(assetId, ThumbnailDeliveryMode::highQuality, size);
    co_return Decoded(position, co_await std::move(image));
}

Task<QList<QImage>> decodeInOrder(PhotoLibraryService& service, QStringList ids, QSizeF size)
{
    // The captures live in the closure, not in the coroutine's frame, so the closure has to stay
    // alive until the task it returns has ended.
    auto collect = [&service, ids, size](TaskGroup<Decoded>& group) -> Task<QList<QImage>> {
        for (qsizetype position = 0; position < ids.size(); ++position)
            group.add(decode(service, position, ids[position], size));
        std::map<qsizetype, QImage> byPosition;
        // Children finish in whatever order they decode; the map sorts by position. If position 1
        // gives no image, the result is 0, 2, 3 with no gap.
        while (auto decoded = co_await group.next()) {
            if (decoded->second)
                byPosition.emplace(decoded->first, std::move(*decoded->second));
        }
        QList<QImage> images;
        for (auto& [position, image] : byPosition)
            images.append(std::move(image));
        co_return images;
    };
    co_return co_await withTaskGroup<Decoded>(std::move(collect));
}

} // namespace

Task<std::optional<CoverTileContent>> loadCoverImages(PhotoLibraryService& service, PhotoFetchScope source, qreal side,
                                                      qreal displayScale)
{
    QStringList ids;
    bool queryFailed = false;
    try {
        Task<QList<AssetDescriptor>> query = service.coverAssets(source, kCoverLimit);
        const QList<AssetDescriptor> assets = co_await std::move(query);
        // first() must not be asked for more than the list holds, hence the minimum.
        for (const AssetDescriptor& asset : assets.first(std::min<qsizetype>(assets.size(), kCoverLimit)))
            ids << asset.id;
    } catch (const CancellationError&) {
        co_return std::nullopt;
    } catch (...) {
        // co_await is not allowed inside a handler, so the failure is only noted here and judged
        // after the cancellation check.
        queryFailed = true;
    }
    if (co_await isCancelled())
        co_return std::nullopt;
    if (queryFailed)
        co_return CoverTileContent::failed();
    if (ids.isEmpty())
        co_return CoverTileContent::empty();
    // A 120 point side at scale 2 decodes at 240 pixels; a scale below 1 counts as 1.
    const qreal pixels = std::max<qreal>(displayScale, 1.0) * side;
    Task<QList<QImage>> decoding = decodeInOrder(service, ids, QSizeF(pixels, pixels));
    QList<QImage> images = co_await std::move(decoding);
    if (co_await isCancelled())
        co_return std::nullopt;
    if (images.isEmpty())
        co_return CoverTileContent::failed();
    co_return CoverTileContent::withImages(std::move(images));
}

} // namespace lv
