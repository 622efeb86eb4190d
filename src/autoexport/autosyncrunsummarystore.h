#pragma once

#include "model/runs/exportrunsummary.h"

#include <QString>

#include <optional>

namespace lv {

// The last automatic run's summary of each destination across launches.
class AutoSyncRunSummaryStore {
public:
    virtual ~AutoSyncRunSummaryStore() = default;

    // Nothing when no summary was saved or it cannot be read; never throws.
    virtual std::optional<ExportRunSummary> load(const QString& destinationId) const = 0;
    // Throws.
    virtual void save(const ExportRunSummary& summary, const QString& destinationId) const = 0;
};

} // namespace lv
