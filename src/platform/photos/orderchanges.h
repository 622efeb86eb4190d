#pragma once

#include <QList>

#include <utility>

namespace lv {

// Of the objects kept through a change, given as (index before, index after) in
// after order, those whose relative order changed: the ones outside a longest
// run of increasing before-indexes.
QList<std::pair<qsizetype, qsizetype>> movedPlaces(const QList<std::pair<qsizetype, qsizetype>>& kept);

} // namespace lv
