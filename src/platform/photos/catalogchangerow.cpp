/*
 * Sorts one change history row into the identifiers of its object type and change kind.
 */
#include "platform/photos/catalogchangerow.h"

namespace lv {

void CatalogChangeRow::addTo(QHash<ChangeObjectType, PersistentChangeDetails>& changes) const
{
    // The first row of a type creates its empty details; later rows add to them.
    PersistentChangeDetails& details = changes[objectType];
    switch (kind) {
    case CatalogSchema::ChangeKind::inserted:
        details.insertedLocalIdentifiers.insert(localId);
        break;
    case CatalogSchema::ChangeKind::updated:
        details.updatedLocalIdentifiers.insert(localId);
        break;
    case CatalogSchema::ChangeKind::deleted:
        details.deletedLocalIdentifiers.insert(localId);
        break;
    }
}

} // namespace lv
