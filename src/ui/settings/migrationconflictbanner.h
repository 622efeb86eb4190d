#pragma once

#include "ui/settings/recoverybanner.h"

namespace lv {

// A destination with both a current and a legacy record set.
class MigrationConflictBanner : public RecoveryBanner {
    Q_OBJECT

public:
    explicit MigrationConflictBanner(QWidget* parent = nullptr)
        : RecoveryBanner(u"exclamationmark.triangle.fill"_qs, u"Destination Has Unresolved Issues"_qs,
                         u"This destination has both current and legacy record sets. Auto Export is blocked until "
                         u"you resolve which to use."_qs,
                         u"Resolve…"_qs, parent)
    {
        setObjectName(u"migration-conflict-banner"_qs);
    }
};

} // namespace lv
