/*
 * Builds the message from copies of the path and the detail, since the base is initialized before
 * both are moved into members.
 */
#include "persistence/reconciliation/reconciliationverificationerror.h"

namespace lv {

ReconciliationVerificationError::ReconciliationVerificationError(QString path, QString detail)
    : ErrorBase(QString::fromLatin1(kDomain), 1,
                QStringLiteral("Could not verify %1: %2. History for this check was kept.").arg(path, detail))
    , m_path(std::move(path))
    , m_detail(std::move(detail))
{
}

} // namespace lv
