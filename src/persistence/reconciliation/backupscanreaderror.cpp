/*
 * Builds the message from path and detail before either is moved: the base class is initialized
 * ahead of the members.
 */
#include "persistence/reconciliation/backupscanreaderror.h"

namespace lv {

BackupScanReadError::BackupScanReadError(QString path, QString detail, Reason reason)
    : ErrorBase(QString::fromLatin1(kDomain), kCode,
                QStringLiteral("Could not read backup path %1: %2").arg(path, detail), path)
    , m_scanPath(std::move(path))
    , m_detail(std::move(detail))
    , m_reason(reason)
{
}

} // namespace lv
