/*
 * Walks the library's collections into a tree of descriptors. `appendEntries` turns each fetched
 * collection into a descriptor through `collectionDescriptor`, which for a folder calls
 * `appendEntries` again on the folder's contents, so the two recurse until the folders end.
 * Collections without a descriptor are skipped at every level. The functions share no state;
 * results travel through the list passed along.
 */
#include "photolibrary/collectiontreebuilder.h"

#include "platform/core/error.h"
#include "platform/photos/photolibrary.h"

namespace lv {

namespace {

PhotoCollectionDescriptor favoritesEntry()
{
    PhotoCollectionDescriptor favorites;
    favorites.id = QStringLiteral("favorites");
    favorites.title = QStringLiteral("Favorites");
    favorites.kind = PhotoCollectionDescriptor::Kind::favorites;
    return favorites;
}

std::optional<PhotoCollectionDescriptor::Kind> albumKind(const LibraryCollection& collection)
{
    // Folders are excluded here because they have no album kind; `collectionDescriptor` deals with
    // them before it asks.
    if (collection.isCollectionList() || collection.assetCollectionType() != AssetCollectionType::album)
        return std::nullopt;
    switch (collection.subtype) {
    case AssetCollectionSubtype::albumRegular:
    // Synced albums are shown like regular ones, and share their "album:" id prefix.
    case AssetCollectionSubtype::albumSyncedAlbum:
        return PhotoCollectionDescriptor::Kind::album;
    case AssetCollectionSubtype::albumCloudShared:
        return PhotoCollectionDescriptor::Kind::sharedAlbum;
    default:
        return std::nullopt;
    }
}

void appendEntries(const PhotoLibrary& library, const FetchResult<LibraryCollection>& collections,
                   const QStringList& parentPath, QList<PhotoCollectionDescriptor>& entries)
{
    collections.enumerate([&](const LibraryCollection& collection, qsizetype, bool&) {
        if (std::optional<PhotoCollectionDescriptor> entry
            = CollectionTreeBuilder::collectionDescriptor(library, collection, parentPath))
            entries.append(std::move(*entry));
    });
}

} // namespace

QList<PhotoCollectionDescriptor> CollectionTreeBuilder::collectionTree(const PhotoLibrary& library,
                                                                       const std::function<bool()>& isCancelled)
{
    if (isCancelled())
        throw CancellationError();
    QList<PhotoCollectionDescriptor> tree{favoritesEntry()};
    appendEntries(library, library.fetchTopLevelUserCollections(), {}, tree);
    appendEntries(library,
                  library.fetchAssetCollections(AssetCollectionType::album, AssetCollectionSubtype::albumCloudShared),
                  {}, tree);
    // The walk itself doesn't look at the flag, so a cancellation that arrives during it is
    // noticed here and the finished tree is thrown away.
    if (isCancelled())
        throw CancellationError();
    return tree;
}

std::optional<PhotoCollectionDescriptor> CollectionTreeBuilder::collectionDescriptor(const PhotoLibrary& library,
                                                                                     const LibraryCollection& collection,
                                                                                     const QStringList& parentPath)
{
    PhotoCollectionDescriptor entry;
    // A collection without a title gets an empty one; for a folder, that empty text also becomes a
    // path component of its children.
    entry.title = collection.localizedTitle.value_or(QString());
    entry.localIdentifier = collection.localIdentifier;
    // The path names the enclosing folders and leaves out the entry's own title. An album "Rome"
    // in a top-level folder "Trips" gets the path ["Trips"], while the folder itself gets an empty
    // one.
    entry.pathComponents = parentPath;
    if (collection.isCollectionList()) {
        entry.kind = PhotoCollectionDescriptor::Kind::folder;
        // The prefix keeps ids of different kinds apart, and apart from the fixed "favorites" id.
        entry.id = QStringLiteral("folder:") + collection.localIdentifier;
        appendEntries(library, library.fetchCollections(collection), parentPath + QStringList{entry.title},
                      entry.children);
        return entry;
    }
    const std::optional<PhotoCollectionDescriptor::Kind> kind = albumKind(collection);
    if (!kind)
        return std::nullopt;
    entry.kind = *kind;
    entry.id = (*kind == PhotoCollectionDescriptor::Kind::album ? QStringLiteral("album:") : QStringLiteral("shared-album:"))
        + collection.localIdentifier;
    return entry;
}

} // namespace lv
