/*
 * Keeps noted device numbers in a mutex-guarded set, so that of several threads noting the same
 * device at once just one gets true.
 */
#include "persistence/files/exclusiverenamerefusals.h"

namespace lv {

bool ExclusiveRenameRefusals::note(qint64 device)
{
    const std::lock_guard lock(m_mutex);
    if (m_devices.contains(device))
        return false;
    m_devices.insert(device);
    return true;
}

std::shared_ptr<ExclusiveRenameRefusals> ExclusiveRenameRefusals::processWide()
{
    static const auto refusals = std::make_shared<ExclusiveRenameRefusals>();
    return refusals;
}

} // namespace lv
