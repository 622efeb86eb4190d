#pragma once

#include "platform/core/error.h"

namespace lv {

// A timeline placement whose id names no year and month, as damaged history or
// an import can leave one; its files have no folder to go to.
class TimelinePlacementWithoutMonthError : public ErrorBase<TimelinePlacementWithoutMonthError> {
public:
    static constexpr qint64 kCode = 11;
    TimelinePlacementWithoutMonthError();
};

} // namespace lv
