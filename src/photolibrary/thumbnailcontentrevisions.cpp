/*
 * Gives out rising numbers that tell whether a thumbnail is stale. observe keeps a snapshot of an
 * asset, changedAssetIds holds those snapshots against a library change, and its result has the
 * form that invalidate takes to raise the numbers. One counter feeds both the per-asset revisions
 * and the global one, so a later invalidation outranks an earlier one.
 */
#include "photolibrary/thumbnailcontentrevisions.h"

#include "platform/photos/librarychange.h"

namespace lv {

qint64 ThumbnailContentRevisions::revision(const QString& localIdentifier) const
{
    // An asset without its own entry counts as 0 and so follows the global revision; with a global
    // 3 and its own 5 the result is 5.
    return std::max(m_global, m_assetRevisions.value(localIdentifier, 0));
}

ThumbnailContentRevisions::Invalidation ThumbnailContentRevisions::invalidate(
    const std::optional<QSet<QString>>& changedIds)
{
    if (changedIds) {
        // Ids that already have a revision need no new slot: with 510 tracked, three changed ids
        // of which one is known make 512, which still fits.
        qsizetype untracked = 0;
        for (const QString& id : *changedIds)
            untracked += m_assetRevisions.contains(id) ? 0 : 1;
        if (m_assetRevisions.size() + untracked <= kTrackedLimit) {
            if (changedIds->isEmpty())
                return Invalidation::none;
            ++m_next;
            for (const QString& id : *changedIds)
                m_assetRevisions.insert(id, m_next);
            return Invalidation::perAsset;
        }
    }
    // The new global number exceeds every per-asset one, so dropping those entries cannot lower a
    // revision.
    m_global = ++m_next;
    m_assetRevisions.clear();
    m_observedAssets.clear();
    m_trackingIncomplete = false;
    return Invalidation::global;
}

void ThumbnailContentRevisions::observe(const Asset& asset)
{
    if (const auto found = m_observedAssets.find(asset.localIdentifier); found != m_observedAssets.end()) {
        *found = asset;
        return;
    }
    if (m_observedAssets.size() >= kTrackedLimit) {
        m_trackingIncomplete = true;
        return;
    }
    m_observedAssets.insert(asset.localIdentifier, asset);
}

std::optional<QSet<QString>> ThumbnailContentRevisions::changedAssetIds(const LibraryChange& change)
{
    // With nothing observed, an empty set would wrongly say that no thumbnail changed.
    if (m_trackingIncomplete || m_observedAssets.isEmpty())
        return std::nullopt;
    QSet<QString> changed;
    for (auto it = m_observedAssets.begin(); it != m_observedAssets.end();) {
        const std::optional<ObjectChangeDetails<Asset>> details = change.changeDetails(it.value());
        if (!details) {
            ++it;
            continue;
        }
        if (details->assetContentChanged || details->objectWasDeleted)
            changed.insert(it.key());
        if (details->objectWasDeleted) {
            it = m_observedAssets.erase(it);
            continue;
        }
        // The next change is compared with this newer snapshot, not with the one first observed.
        if (details->objectAfterChanges)
            it.value() = *details->objectAfterChanges;
        ++it;
    }
    return changed;
}

} // namespace lv
