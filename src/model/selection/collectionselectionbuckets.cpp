/*
 * Resolves selected sidebar items into the Favorites flag and two identifier lists. A folder is
 * replaced by the albums of its children, and the taken sets last for the whole loop, so an album
 * selected both directly and through its folder is listed once.
 */
#include "model/selection/collectionselectionbuckets.h"

namespace lv {

namespace {
// The set answers the duplicate check without scanning the list, while the list keeps the order of
// first appearance.
void appendOnce(QStringList& list, QSet<QString>& taken, const QString& identifier)
{
    if (!taken.contains(identifier)) {
        taken.insert(identifier);
        list.append(identifier);
    }
}
} // namespace

CollectionSelectionBuckets collectionSelectionBuckets(const QSet<LibrarySelection>& selection,
                                                      const QList<PhotoCollectionDescriptor>& tree)
{
    CollectionSelectionBuckets buckets;
    QSet<QString> takenAlbums;
    QSet<QString> takenSharedAlbums;
    // QSet iterates in no fixed order, so callers cannot rely on the order of the resulting lists.
    for (const LibrarySelection& item : selection) {
        switch (item.kind) {
        // Timeline items name no collection and add nothing.
        case LibrarySelection::Kind::timelineYear:
        case LibrarySelection::Kind::timelineMonth:
            break;
        case LibrarySelection::Kind::favorites:
            buckets.favorites = true;
            break;
        case LibrarySelection::Kind::album:
            appendOnce(buckets.albumIds, takenAlbums, item.collectionId);
            break;
        case LibrarySelection::Kind::folder:
            // A folder that the tree does not hold is skipped without an error.
            if (const auto folder = PhotoCollectionDescriptor::folder(item.collectionId, tree)) {
                for (const QString& identifier : PhotoCollectionDescriptor::albumIdentifiers(folder->children))
                    appendOnce(buckets.albumIds, takenAlbums, identifier);
            }
            break;
        case LibrarySelection::Kind::sharedAlbum:
            appendOnce(buckets.sharedAlbumIds, takenSharedAlbums, item.collectionId);
            break;
        }
    }
    return buckets;
}

} // namespace lv
