#pragma once

#include "platform/system/updateframework.h"

namespace lv {

class UserDefaults;

// Updates arrive through the system's package manager, so no check can be
// started from here; the automatic-check preference is kept in the defaults.
class PackageManagedUpdateFramework : public UpdateFramework {
public:
    static constexpr auto kAutomaticChecksKey = "Updates.automaticallyChecks";

    explicit PackageManagedUpdateFramework(UserDefaults& defaults);

    Observable<bool>& canCheckForUpdates() override { return m_canCheck; }
    Observable<bool>& automaticallyChecksForUpdates() override { return m_automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool checks) override;
    void checkForUpdates() override {}
    bool offersAutomaticChecks() const override { return false; }

private:
    UserDefaults& m_defaults;
    Observable<bool> m_canCheck{false};
    Observable<bool> m_automaticChecks;
};

} // namespace lv
