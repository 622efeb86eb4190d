/*
 * Translates a library selection into what the collection pane needs: a load key, a fetch query, a
 * button title, a placement and an export action. These are free functions without state, and the
 * same selection must go to each of them for the pane to stay consistent. The last function
 * instead ties a callback to the signals that can change whether exporting is allowed.
 */
#include "ui/library/collectioncontentpresentation.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "records/collectionexportrecordstore.h"

namespace lv {

// The prefix keeps kinds apart: an album and a folder that share the id X give album:X and
// folder:X. The year 2024 gives timeline:2024 and its March timeline:2024-3, with the month
// unpadded.
QString collectionTaskKey(const LibrarySelection& selection)
{
    switch (selection.kind) {
    case LibrarySelection::Kind::timelineYear:
        return QStringLiteral("timeline:") + QString::number(selection.year);
    case LibrarySelection::Kind::timelineMonth:
        return QStringLiteral("timeline:") + QString::number(selection.year) + u'-' + QString::number(selection.month);
    case LibrarySelection::Kind::album:
        return QStringLiteral("album:") + selection.collectionId;
    case LibrarySelection::Kind::folder:
        return QStringLiteral("folder:") + selection.collectionId;
    case LibrarySelection::Kind::sharedAlbum:
        return QStringLiteral("shared-album:") + selection.collectionId;
    case LibrarySelection::Kind::favorites:
        break;
    }
    return QStringLiteral("favorites");
}

PhotoLibraryQuery collectionQuery(const LibrarySelection& selection)
{
    // No default here, nor in the key and title switches, so a compiler that warns about unhandled
    // enumerators points out a new kind.
    switch (selection.kind) {
    case LibrarySelection::Kind::timelineYear:
        return {PhotoFetchScope::timeline(selection.year), std::nullopt};
    case LibrarySelection::Kind::timelineMonth:
        return {PhotoFetchScope::timeline(selection.year, selection.month), std::nullopt};
    case LibrarySelection::Kind::album:
        return {PhotoFetchScope::album(selection.collectionId), std::nullopt};
    case LibrarySelection::Kind::sharedAlbum:
        return {PhotoFetchScope::sharedAlbum(selection.collectionId), std::nullopt};
    case LibrarySelection::Kind::folder:
    case LibrarySelection::Kind::favorites:
        break;
    }
    // A folder therefore has the same query as Favorites, while collectionTaskKey() still tells
    // the two apart.
    return {PhotoFetchScope::favorites(), std::nullopt};
}

QString collectionExportButtonTitle(const LibrarySelection& selection)
{
    switch (selection.kind) {
    case LibrarySelection::Kind::timelineYear:
        return QStringLiteral("Export Year");
    case LibrarySelection::Kind::timelineMonth:
        return QStringLiteral("Export Month");
    case LibrarySelection::Kind::album:
        return QStringLiteral("Export Album");
    case LibrarySelection::Kind::folder:
        return QStringLiteral("Export Folder");
    case LibrarySelection::Kind::sharedAlbum:
        return QStringLiteral("Export Shared Album");
    case LibrarySelection::Kind::favorites:
        break;
    }
    return QStringLiteral("Export Favorites");
}

std::optional<ExportPlacement> collectionPlacement(const CollectionExportRecordStore& records,
                                                   const LibrarySelection& selection,
                                                   const std::optional<QList<PhotoCollectionDescriptor>>& tree)
{
    if (selection.kind == LibrarySelection::Kind::favorites)
        return records.resolvePlacement(selection, {});
    // Not loaded differs from empty: a loaded tree without collections is still passed to the
    // store. CollectionContentView calls again when the tree changes.
    if (!tree)
        return std::nullopt;
    return records.resolvePlacement(selection, *tree);
}

// The returned function refers to `exports`, which must outlive it, but copies the id, so the
// selection may go.
std::function<void()> collectionExportAction(ExportManager& exports, const LibrarySelection& selection)
{
    switch (selection.kind) {
    case LibrarySelection::Kind::album:
        return [&exports, id = selection.collectionId] { exports.startExportAlbum(id); };
    case LibrarySelection::Kind::sharedAlbum:
        return [&exports, id = selection.collectionId] { exports.startExportSharedAlbum(id); };
    case LibrarySelection::Kind::favorites:
        return [&exports] { exports.startExportFavorites(); };
    default:
        break;
    }
    // Timeline kinds and folders get a function that does nothing rather than an empty
    // std::function, so calling the result needs no check.
    return [] {};
}

// Each of the six connections holds its own copy of `changed` and ends with `receiver`. An event
// that raises several of these signals calls it once for each.
void whenCollectionExportAvailabilityMayChange(QObject* receiver, ExportDestinationManager& destinations,
                                               CollectionExportRecordStore& records, std::function<void()> changed)
{
    QObject::connect(&records, &RecordStoreBase::stateChanged, receiver, changed);
    // The list has a single element type, so these signals must share one signature; a signal with
    // other parameters needs its own connect.
    for (auto signal : {&ExportDestinationManager::statusChanged, &ExportDestinationManager::isAvailableChanged,
                        &ExportDestinationManager::isWritableChanged, &ExportDestinationManager::isValidatingChanged,
                        &ExportDestinationManager::selectedFolderURLChanged})
        QObject::connect(&destinations, signal, receiver, changed);
}

} // namespace lv
