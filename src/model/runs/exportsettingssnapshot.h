#pragma once

#include "model/runs/exportversionselection.h"
#include "model/runs/exportvideolayout.h"

#include <QHashFunctions>

namespace lv {

// The export settings a job was planned with; later setting changes leave it alone.
struct ExportSettingsSnapshot {
    ExportVersionSelection selection = ExportVersionSelection::edited;
    bool livePhotosPaired = false;
    ExportVideoLayout videoLayout = ExportVideoLayout::flat;

    friend bool operator==(const ExportSettingsSnapshot&, const ExportSettingsSnapshot&) = default;
};

inline size_t qHash(const ExportSettingsSnapshot& settings, size_t seed = 0)
{
    return qHashMulti(seed, static_cast<int>(settings.selection), settings.livePhotosPaired,
        static_cast<int>(settings.videoLayout));
}

} // namespace lv
