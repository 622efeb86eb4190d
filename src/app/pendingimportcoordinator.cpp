/*
 * Refuses each start: publishes the failure if asked to report, otherwise changes nothing.
 */
#include "app/pendingimportcoordinator.h"

namespace lv {

void PendingImportCoordinator::startImport(bool reportRefusal, bool)
{
    if (reportRefusal)
        m_failure.set(Failure{Failure::Kind::message, QString::fromLatin1(kUnavailableMessage)});
}

} // namespace lv
