#pragma once

#include <QtGlobal>

namespace lv {

// What a reconciliation removed from a store's history.
struct PruneResult {
    qint64 prunedVariants = 0;
    qint64 prunedRecords = 0;
    friend bool operator==(const PruneResult&, const PruneResult&) = default;
};

} // namespace lv
