/*
 * Keeps the latest run summary and turns it into the row's two lines, both when a summary arrives
 * and whenever redraw() is called again.
 */
#include "ui/settings/lastrunrow.h"

#include "platform/core/relativedateformatter.h"
#include "ui/settings/autosyncstatustexts.h"

namespace lv {

LastRunRow::LastRunRow(Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent)
    : StatusRow(u"clock.arrow.circlepath"_qs, std::move(now), std::move(ticker), parent)
{
}

void LastRunRow::setSummary(const ExportRunSummary& summary)
{
    m_summary = summary;
    redraw();
}

void LastRunRow::redraw()
{
    static const RelativeDateFormatter formatter;
    // Before the first summary there is nothing to format, and the lines are left untouched.
    if (m_summary)
        setLines(u"Last run "_qs + formatter.format(m_summary->endedAt, now()), settingsSummaryLine(*m_summary));
}

} // namespace lv
