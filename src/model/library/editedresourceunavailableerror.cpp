/*
 * Creates the error with a fixed domain, code and message, without further details.
 */
#include "model/library/editedresourceunavailableerror.h"

namespace lv {

EditedResourceUnavailableError::EditedResourceUnavailableError()
    : ErrorBase(QString::fromLatin1(kExportErrorDomain), kCode, QStringLiteral("Edited resource unavailable"))
{
}

} // namespace lv
