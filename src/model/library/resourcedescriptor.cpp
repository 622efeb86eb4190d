/*
 * Makes a reported size of 0 or less count as unknown.
 */
#include "model/library/resourcedescriptor.h"

namespace lv {

std::optional<qint64> ResourceDescriptor::fileSizeFromReported(const std::optional<qint64>& reported)
{
    if (reported && *reported >= 1)
        return reported;
    return std::nullopt;
}

} // namespace lv
