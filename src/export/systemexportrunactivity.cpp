/*
 * Logs begin and end around one flag, not a count: a single end closes repeated begins, and
 * further ends do nothing.
 */
#include "export/systemexportrunactivity.h"

namespace lv {

void SystemExportRunActivity::begin()
{
    m_holdsActivity = true;
    m_logger.debug("Began activity: %{public}s", QString::fromLatin1(kReason));
}

void SystemExportRunActivity::end()
{
    if (!m_holdsActivity)
        return;
    m_holdsActivity = false;
    m_logger.debug("Ended activity: %{public}s", QString::fromLatin1(kReason));
}

} // namespace lv
