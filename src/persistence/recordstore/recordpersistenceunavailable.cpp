/*
 * Gives the error its fixed domain, its code 1 and a message that names the remedy.
 */
#include "persistence/recordstore/recordpersistenceunavailable.h"

namespace lv {

RecordPersistenceUnavailable::RecordPersistenceUnavailable()
    : ErrorBase(QString::fromLatin1(kDomain), 1,
                QStringLiteral("Export progress could not be saved. Restore storage access and retry saving records."))
{
}

} // namespace lv
