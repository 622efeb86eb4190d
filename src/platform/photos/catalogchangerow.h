#pragma once

#include "platform/photos/catalogschema.h"
#include "platform/photos/changeobjecttype.h"
#include "platform/photos/persistentchange.h"

#include <QHash>
#include <QString>

namespace lv {

// One row of the catalog's change history.
struct CatalogChangeRow {
    qint64 sequence = 0;
    qint64 transaction = 0;
    ChangeObjectType objectType = ChangeObjectType::asset;
    QString localId;
    CatalogSchema::ChangeKind kind = CatalogSchema::ChangeKind::inserted;

    // Files the row's object under its type and kind.
    void addTo(QHash<ChangeObjectType, PersistentChangeDetails>& changes) const;
};

} // namespace lv
