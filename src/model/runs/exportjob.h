#pragma once

#include "model/records/exportplacement.h"
#include "model/runs/exportsettingssnapshot.h"

#include <QHashFunctions>
#include <QString>

namespace lv {

// One queued unit of export work. Placements compare by id only, so two jobs of
// one asset that differ only in a placement's display name are equal.
struct ExportJob {
    QString assetLocalIdentifier;
    ExportPlacement placement;
    ExportSettingsSnapshot settings;

    friend bool operator==(const ExportJob&, const ExportJob&) = default;
};

inline size_t qHash(const ExportJob& job, size_t seed = 0)
{
    return qHashMulti(seed, job.assetLocalIdentifier, job.placement.id, job.settings);
}

} // namespace lv
