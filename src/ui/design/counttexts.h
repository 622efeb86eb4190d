#pragma once

#include <QString>

namespace lv {

// "1 photo" or the number and " photos"; videos count as photos. Plain digits.
QString photoCountText(qint64 count);
// "1 album" or the number and " albums".
QString albumCountText(qint64 count);

} // namespace lv
