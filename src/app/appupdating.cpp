/*
 * Stores the two updater values and signals a change only after the new value is in place, so a
 * slot that reads the property sees it.
 */
#include "app/appupdating.h"

namespace lv {

void AppUpdating::storeCanCheckForUpdates(bool canCheck)
{
    if (m_canCheckForUpdates == canCheck)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged();
}

void AppUpdating::storeAutomaticallyChecksForUpdates(bool checks)
{
    if (m_automaticallyChecksForUpdates == checks)
        return;
    m_automaticallyChecksForUpdates = checks;
    emit automaticallyChecksForUpdatesChanged();
}

} // namespace lv
