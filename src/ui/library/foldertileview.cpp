/*
 * Builds the display values of a folder child's tile and runs the cover loads behind them. A
 * request marks the child as loading and spawns a coroutine under a fresh ticket; when the images
 * arrive, the coroutine stores them only if that ticket is still the registered one. Cancelling
 * therefore means both stopping the task and removing its entry, which makes a late result
 * harmless to a newer load.
 */
#include "ui/library/foldertileview.h"

#include "model/library/photofetchscope.h"
#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"
#include "ui/design/collectiontiletexts.h"
#include "ui/design/loadcoverimages.h"

namespace lv {

CoverTile FolderTileView::tile(const CoverTileContent& content) const
{
    const bool isAlbum = descriptor.kind == PhotoCollectionDescriptor::Kind::album;
    // Sub-folders never carry the exported mark, whatever the flag says.
    return {CoverTileStyle::collection,
            collectionTileTitle(descriptor),
            coverTileCaption(descriptor.kind, photoCount, albumCount),
            collectionTileAccessibilityLabel(descriptor, photoCount, albumCount, isFullyExported, content),
            content,
            isAlbum && isFullyExported,
            !isAlbum,
            isSelected};
}

FolderTileCovers::FolderTileCovers(PhotoLibraryService& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
{
}

FolderTileCovers::~FolderTileCovers()
{
    for (const Load& load : std::as_const(m_loads))
        load.task.cancel();
}

CoverTileContent FolderTileCovers::content(const QString& childId) const
{
    return m_contents.value(childId, CoverTileContent::idle());
}

void FolderTileCovers::request(const PhotoCollectionDescriptor& child, qreal displayScale)
{
    // Loading, empty and finished tiles are left alone, so repeated paints cost one load at most.
    if (child.kind != PhotoCollectionDescriptor::Kind::album || content(child.id) != CoverTileContent::idle())
        return;
    if (!child.localIdentifier) {
        setContent(child.id, CoverTileContent::empty());
        return;
    }
    // Set before the load is spawned: the signal it emits may lead to another request, which must
    // already find the tile busy.
    setContent(child.id, CoverTileContent::loading());
    ++m_requests;
    // If ticket 1 is cancelled and the same album asked for again as ticket 2, the late end of 1
    // finds 2 registered and leaves it untouched.
    const quint64 ticket = ++m_nextTicket;
    m_loads.insert(child.id, {ticket, spawn([self = QPointer<FolderTileCovers>(this), id = child.id,
                                             album = *child.localIdentifier, displayScale, ticket] {
                                  return load(self, id, album, displayScale, ticket);
                              })});
}

Task<void> FolderTileCovers::load(QPointer<FolderTileCovers> self, QString childId, QString albumId,
                                  qreal displayScale, quint64 ticket)
{
    if (!self)
        co_return;
    Task<std::optional<CoverTileContent>> loading = loadCoverImages(
        self->m_service, PhotoFetchScope::album(albumId), FolderTileView::kCoverSide, displayScale);
    std::optional<CoverTileContent> covers = co_await std::move(loading);
    const bool cancelled = co_await isCancelled();
    // The owner may be gone after the wait, so it is tested first. A removed entry reads as ticket
    // 0, which no load has, as numbering starts at 1.
    if (!self || self->m_loads.value(childId).ticket != ticket)
        co_return;
    self->m_loads.remove(childId);
    self->setContent(childId, covers && !cancelled ? std::move(*covers) : CoverTileContent::idle());
}

void FolderTileCovers::setContent(const QString& childId, CoverTileContent content)
{
    if (m_contents.value(childId, CoverTileContent::idle()) == content)
        return;
    m_contents.insert(childId, std::move(content));
    emit contentChanged(childId);
}

void FolderTileCovers::cancelAll()
{
    // The table is emptied before any signal goes out, because a listener may request a cover
    // again and insert into it during the loop.
    const QHash<QString, Load> loads = std::exchange(m_loads, {});
    for (auto load = loads.cbegin(); load != loads.cend(); ++load) {
        load->task.cancel();
        setContent(load.key(), CoverTileContent::idle());
    }
}

void FolderTileCovers::keepOnly(const QSet<QString>& childIds)
{
    for (auto load = m_loads.begin(); load != m_loads.end();) {
        if (childIds.contains(load.key())) {
            ++load;
            continue;
        }
        load->task.cancel();
        load = m_loads.erase(load);
    }
    // Also removes the loading marks of the loads just cancelled, so a child that returns starts
    // as idle.
    m_contents.removeIf([&childIds](const auto& entry) { return !childIds.contains(entry.key()); });
}

} // namespace lv
