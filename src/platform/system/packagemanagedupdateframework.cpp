/*
 * Mirrors the automatic-check preference in an observable: construction loads the stored value,
 * and the setter writes the store before it tells observers.
 */
#include "platform/system/packagemanagedupdateframework.h"

#include "platform/core/userdefaults.h"

namespace lv {

PackageManagedUpdateFramework::PackageManagedUpdateFramework(UserDefaults& defaults)
    : m_defaults(defaults)
    , m_automaticChecks(defaults.value(QString::fromLatin1(kAutomaticChecksKey)).toBool())
{
}

void PackageManagedUpdateFramework::setAutomaticallyChecksForUpdates(bool checks)
{
    m_defaults.setValue(QString::fromLatin1(kAutomaticChecksKey), checks);
    m_automaticChecks.set(checks);
}

} // namespace lv
