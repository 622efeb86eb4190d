#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "model/selection/libraryselection.h"

#include <QList>
#include <QSet>
#include <QStringList>

namespace lv {

// A collection selection resolved into what to export: the Favorites flag and
// the album and shared-album local identifiers, each listed once.
struct CollectionSelectionBuckets {
    bool favorites = false;
    QStringList albumIds;
    QStringList sharedAlbumIds;

    friend bool operator==(const CollectionSelectionBuckets&, const CollectionSelectionBuckets&) = default;
};

CollectionSelectionBuckets collectionSelectionBuckets(const QSet<LibrarySelection>& selection,
                                                      const QList<PhotoCollectionDescriptor>& tree);

} // namespace lv
