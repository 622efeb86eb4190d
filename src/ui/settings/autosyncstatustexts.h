#pragma once

#include "model/autosyncstate.h"
#include "model/exportrunsummary.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "platform/core/date.h"

#include <QString>

#include <optional>

namespace lv {

// What the Auto Export tab says about Auto Export: plain functions of the values
// shown, rebuilt on every refresh.
QString settingsTitle(const AutoSyncState& state);
// The reason of a scheduled or running state, with a scheduled run's seconds left.
std::optional<QString> settingsDetail(const AutoSyncState& state, Date now);
// The footer under "Export Now".
QString exportNowHint(const AutoSyncState& state);
QString settingsSummaryLine(const ExportRunSummary& summary);
QString settingsLine(const PhotoLibraryPersistentChangeAdapter::CatchUpSummary& summary);

} // namespace lv
