#include "ui/settings/lastrunrow.h"

#include "platform/core/relativedateformatter.h"
#include "ui/settings/autosyncstatustexts.h"

namespace lv {

LastRunRow::LastRunRow(Now now, QWidget* parent)
    : StatusRow(u"clock.arrow.circlepath"_qs, std::move(now), nullptr, parent)
{
}

void LastRunRow::setSummary(const ExportRunSummary& summary)
{
    setLines(u"Last run "_qs + RelativeDateFormatter().format(summary.endedAt, now()), settingsSummaryLine(summary));
}

} // namespace lv
