#pragma once

#include "app/appupdating.h"
#include "platform/core/observablesubscription.h"

#include <memory>

namespace lv {

class UpdateFramework;

// Mirrors a running update framework's two values; the automatic-check switch
// is written through to the framework.
class FrameworkUpdater : public AppUpdating {
    Q_OBJECT

public:
    explicit FrameworkUpdater(std::shared_ptr<UpdateFramework> framework, QObject* parent = nullptr);
    ~FrameworkUpdater() override;

    void setAutomaticallyChecksForUpdates(bool checks) override;
    void checkForUpdates() override;
    bool offersAutomaticChecks() const override;

private:
    void writeThrough();

    std::shared_ptr<UpdateFramework> m_framework;
    ObservableSubscription m_canCheckSubscription;
    ObservableSubscription m_automaticChecksSubscription;
};

} // namespace lv
