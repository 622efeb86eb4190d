#pragma once

#include "platform/photos/catalogschema.h"
#include "platform/photos/changeobjecttype.h"

#include <QString>

namespace lv {

// One row of the catalog's change history.
struct CatalogChangeRow {
    qint64 sequence = 0;
    qint64 transaction = 0;
    ChangeObjectType objectType = ChangeObjectType::asset;
    QString localId;
    CatalogSchema::ChangeKind kind = CatalogSchema::ChangeKind::inserted;
};

} // namespace lv
