#pragma once

#include "model/runs/exportruncontext.h"

#include <optional>

namespace lv {

// Which run is active, as the export machinery publishes it.
struct ExportRunState {
    std::optional<ExportRunContext> activeContext;
    bool isManualActive = false;
    bool isAutoSyncActive = false;

    static ExportRunState idle() { return {}; }

    friend bool operator==(const ExportRunState&, const ExportRunState&) = default;
};

} // namespace lv
