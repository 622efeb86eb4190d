/*
 * Builds selections through one factory per kind, leaving unused payload fields at zero or empty,
 * and hashes them.
 */
#include "model/selection/libraryselection.h"

#include <QtGlobal>

namespace lv {

LibrarySelection LibrarySelection::timelineYear(int year)
{
    // The values follow the field order kind, year, month, collectionId. Swapping year and month
    // in the struct would still compile but mix them up.
    return {Kind::timelineYear, year, 0, {}};
}

LibrarySelection LibrarySelection::timelineMonth(int year, int month)
{
    return {Kind::timelineMonth, year, month, {}};
}

LibrarySelection LibrarySelection::favorites()
{
    return {Kind::favorites, 0, 0, {}};
}

LibrarySelection LibrarySelection::album(const QString& collectionId)
{
    return {Kind::album, 0, 0, collectionId};
}

LibrarySelection LibrarySelection::folder(const QString& collectionId)
{
    return {Kind::folder, 0, 0, collectionId};
}

LibrarySelection LibrarySelection::sharedAlbum(const QString& collectionId)
{
    return {Kind::sharedAlbum, 0, 0, collectionId};
}

// Mixes in the same four fields that equality compares, so equal selections hash alike, as QSet
// requires.
size_t qHash(const LibrarySelection& selection, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(selection.kind), selection.year, selection.month, selection.collectionId);
}

} // namespace lv
