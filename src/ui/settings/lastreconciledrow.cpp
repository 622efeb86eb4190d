#include "ui/settings/lastreconciledrow.h"

#include "platform/core/relativedateformatter.h"

namespace lv {

LastReconciledRow::LastReconciledRow(Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent)
    : StatusRow(u"arrow.clockwise"_qs, std::move(now), std::move(ticker), parent)
{
    redraw();
}

void LastReconciledRow::setTimestamp(const std::optional<Date>& timestamp)
{
    m_timestamp = timestamp;
    redraw();
}

void LastReconciledRow::redraw()
{
    // One formatter for every row of this kind, for the life of the process.
    static const RelativeDateFormatter formatter;
    setLines(m_timestamp ? u"Last updated "_qs + formatter.format(*m_timestamp, now()) : u"Checking…"_qs,
             std::nullopt);
}

} // namespace lv
