#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "model/library/photolibraryquery.h"
#include "model/records/exportplacement.h"
#include "model/selection/libraryselection.h"
#include "ui/design/manualexportavailability.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

class CollectionExportRecordStore;
class ExportDestinationManager;
class ExportManager;

// What the collection pane derives from its selection: the library query, the key
// of its load, its export button's title and help, and the collection's placement.
QString collectionTaskKey(const LibrarySelection& selection);
// Every media type; the fetch scope of the selection (a folder has none: Favorites).
PhotoLibraryQuery collectionQuery(const LibrarySelection& selection);
QString collectionExportButtonTitle(const LibrarySelection& selection);
// Favorites without waiting for the tree; any other collection once the tree is loaded.
std::optional<ExportPlacement> collectionPlacement(const CollectionExportRecordStore& records,
                                                   const LibrarySelection& selection,
                                                   const std::optional<QList<PhotoCollectionDescriptor>>& tree);
// What the pane's export button runs for an album, a shared album or Favorites.
std::function<void()> collectionExportAction(ExportManager& exports, const LibrarySelection& selection);

// Calls `changed` on `receiver` whenever the destination or the collection
// history may have changed what a collection export button allows.
void whenCollectionExportAvailabilityMayChange(QObject* receiver, ExportDestinationManager& destinations,
                                               CollectionExportRecordStore& records, std::function<void()> changed);

} // namespace lv
