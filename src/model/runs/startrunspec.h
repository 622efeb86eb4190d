#pragma once

#include "model/autosyncreason.h"
#include "model/exportrunscope.h"
#include "model/exportrunsource.h"
#include "model/exportrunvisibility.h"
#include "model/exportversionselection.h"

namespace lv {

// A run that the Auto Export reducer asks to start.
struct StartRunSpec {
    ExportRunSource source = ExportRunSource::autoSync;
    ExportRunVisibility visibility = ExportRunVisibility::background;
    AutoSyncReason reason = AutoSyncReason::appLaunch;
    ExportRunScope scope;
    ExportVersionSelection selection = ExportVersionSelection::edited;

    friend bool operator==(const StartRunSpec&, const StartRunSpec&) = default;
};

} // namespace lv
