#pragma once

#include "model/autoexport/autosyncstate.h"
#include "model/runs/exportrunsummary.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "platform/core/date.h"

#include <QString>

#include <optional>

namespace lv {

class RelativeDateFormatter;

// What the Auto Export tab says about Auto Export: plain functions of the values
// shown, rebuilt on every refresh.
QString settingsTitle(const AutoSyncState& state);
// The reason of a scheduled or running state, with a scheduled run's seconds left.
std::optional<QString> settingsDetail(const AutoSyncState& state, Date now);
// The footer under "Export Now".
QString exportNowHint(const AutoSyncState& state);
QString settingsSummaryLine(const ExportRunSummary& summary);
// When the library was last checked and what the check found, as of `now`.
QString settingsLine(const PhotoLibraryPersistentChangeAdapter::CatchUpSummary& summary, Date now,
                     const RelativeDateFormatter& formatter);

} // namespace lv
