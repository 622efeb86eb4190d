/*
 * Supplies the fixed symbol, wording and button text for a destination that has files but no
 * records; layout, painting and the tapped signal come from RecoveryBanner, whose protected
 * constructor is reached through the public one here.
 */
#pragma once

#include "ui/settings/recoverybanner.h"

namespace lv {

// A destination folder that holds files but no export records.
class SafetyConfirmationBanner : public RecoveryBanner {
    Q_OBJECT

public:
    explicit SafetyConfirmationBanner(QWidget* parent = nullptr)
        : RecoveryBanner(u"exclamationmark.shield.fill"_qs, u"Confirm This Destination"_qs,
                         u"The destination folder already contains files but has no export records. If you've "
                         u"exported here before, you can rebuild your progress; otherwise confirm it's your backup "
                         u"before Auto Export starts writing."_qs,
                         u"Review…"_qs, parent)
    {
        setObjectName(u"safety-confirmation-banner"_qs);
    }
};

} // namespace lv
