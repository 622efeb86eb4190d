/*
 * Gives the error its fixed domain, code and message, so throwing it needs no arguments.
 */
#include "model/records/timelineplacementwithoutmontherror.h"

namespace lv {

TimelinePlacementWithoutMonthError::TimelinePlacementWithoutMonthError()
    : ErrorBase(QString::fromLatin1(kExportErrorDomain), kCode,
                QStringLiteral("Timeline placement has no year and month"))
{
}

} // namespace lv
