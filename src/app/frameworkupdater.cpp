/*
 * Keeps the inherited copies of two framework values up to date and passes the user's choice on.
 * Construction copies the current values and then subscribes, so later framework changes reach the
 * properties. A change from either side is stored first, which notifies observers, and then
 * compared with the framework's value.
 */
#include "app/frameworkupdater.h"

#include "platform/system/updateframework.h"

#include <QPointer>

namespace lv {

FrameworkUpdater::FrameworkUpdater(std::shared_ptr<UpdateFramework> framework, QObject* parent)
    : AppUpdating(parent)
    , m_framework(std::move(framework))
{
    initializeAutomaticallyChecksForUpdates(m_framework->automaticallyChecksForUpdates().value());
    storeCanCheckForUpdates(m_framework->canCheckForUpdates().value());
    // The handlers hold the updater weakly: a value delivered after it is gone changes nothing.
    QPointer<FrameworkUpdater> self = this;
    m_canCheckSubscription = m_framework->canCheckForUpdates().subscribe([self](bool canCheck) {
        if (self)
            self->storeCanCheckForUpdates(canCheck);
    });
    m_automaticChecksSubscription = m_framework->automaticallyChecksForUpdates().subscribe([self](bool checks) {
        // A value equal to the stored one ends here, so it causes neither a signal nor a write.
        if (!self || checks == self->automaticallyChecksForUpdates())
            return;
        self->storeAutomaticallyChecksForUpdates(checks);
        self->writeThrough();
    });
}

FrameworkUpdater::~FrameworkUpdater() = default;

void FrameworkUpdater::setAutomaticallyChecksForUpdates(bool checks)
{
    // Must come first: writeThrough() takes the value to send from the stored property.
    storeAutomaticallyChecksForUpdates(checks);
    writeThrough();
}

void FrameworkUpdater::checkForUpdates()
{
    m_framework->checkForUpdates();
}

bool FrameworkUpdater::offersAutomaticChecks() const
{
    return m_framework->offersAutomaticChecks();
}

void FrameworkUpdater::writeThrough()
{
    // Only a difference is written, so setting the value the framework already has does not reach
    // it.
    if (m_framework->automaticallyChecksForUpdates().value() != automaticallyChecksForUpdates())
        m_framework->setAutomaticallyChecksForUpdates(automaticallyChecksForUpdates());
}

} // namespace lv
