#pragma once

#include "app/appupdating.h"

namespace lv {

// No framework behind it (screenshot mode): it never can check, and the
// automatic-check switch lives in memory only.
class DisabledUpdater : public AppUpdating {
    Q_OBJECT

public:
    using AppUpdating::AppUpdating;

    void setAutomaticallyChecksForUpdates(bool checks) override { storeAutomaticallyChecksForUpdates(checks); }
    void checkForUpdates() override {}
    bool offersAutomaticChecks() const override { return true; }
};

} // namespace lv
