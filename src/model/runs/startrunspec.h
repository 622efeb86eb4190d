/*
 * Bundles the parameters of a run to start into one comparable value. Left at its defaults, it
 * describes a background auto-sync run for an app launch that covers the full timeline library and
 * exports edited versions.
 */
#pragma once

#include "model/autoexport/autosyncreason.h"
#include "model/runs/exportrunscope.h"
#include "model/runs/exportrunsource.h"
#include "model/runs/exportrunvisibility.h"
#include "model/runs/exportversionselection.h"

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
