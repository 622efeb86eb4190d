#pragma once

#include <QStringView>

namespace lv::json {

// -1, 0 or 1 as sortedKeys orders the two keys: by the scalar values their UTF-16 units encode.
int compareKeys(QStringView a, QStringView b);

} // namespace lv::json
