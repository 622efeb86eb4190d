#pragma once

#include "model/library/photocollectiondescriptor.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace lv {

class PhotoLibrary;
struct LibraryCollection;

// The collection tree in the library's own order: Favorites first, then the
// user's albums and folders (nested to any depth), then the shared albums.
// Smart albums and other system collections are left out. Any thread.
class CollectionTreeBuilder {
public:
    // Throws CancellationError when `isCancelled` holds before or after the walk.
    static QList<PhotoCollectionDescriptor> collectionTree(const PhotoLibrary& library,
                                                           const std::function<bool()>& isCancelled);
    // Absent for collections the tree leaves out.
    static std::optional<PhotoCollectionDescriptor>
    collectionDescriptor(const PhotoLibrary& library, const LibraryCollection& collection, const QStringList& parentPath);
};

} // namespace lv
