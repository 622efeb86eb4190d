#pragma once

#include "platform/photos/asset.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace lv {

class LibraryChange;

// Which thumbnails a library change made stale. Up to 512 handed-out assets are
// tracked one by one; beyond that, or without knowing what changed, one global
// revision moves for all. Main thread.
class ThumbnailContentRevisions {
public:
    static constexpr qsizetype kTrackedLimit = 512;

    enum class Invalidation { none, perAsset, global };

    // The larger of the global revision and the asset's own.
    qint64 revision(const QString& localIdentifier) const;
    // The last revision handed out.
    qint64 nextRevision() const { return m_next; }
    bool isTrackingIncomplete() const { return m_trackingIncomplete; }
    const QHash<QString, Asset>& observedAssets() const { return m_observedAssets; }
    qsizetype trackedRevisionCount() const { return m_assetRevisions.size(); }

    // A global invalidation also forgets every tracked asset; the caller then
    // empties its decoded images.
    Invalidation invalidate(const std::optional<QSet<QString>>& changedIds);
    // Records an asset whose thumbnail was handed out; the 513th distinct one is not recorded.
    void observe(const Asset& asset);
    void markTrackingIncomplete() { m_trackingIncomplete = true; }
    // The tracked ids whose content changed or which were deleted; absent when
    // every thumbnail must count as changed. Advances the tracked objects.
    std::optional<QSet<QString>> changedAssetIds(const LibraryChange& change);

private:
    qint64 m_next = 0;
    qint64 m_global = 0;
    QHash<QString, qint64> m_assetRevisions;
    QHash<QString, Asset> m_observedAssets;
    bool m_trackingIncomplete = false;
};

} // namespace lv
