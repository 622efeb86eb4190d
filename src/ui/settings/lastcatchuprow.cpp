#include "ui/settings/lastcatchuprow.h"

#include "platform/core/relativedateformatter.h"
#include "ui/settings/autosyncstatustexts.h"

namespace lv {

LastCatchUpRow::LastCatchUpRow(Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent)
    : StatusRow(u"tray.and.arrow.down"_qs, std::move(now), std::move(ticker), parent)
{
}

void LastCatchUpRow::setSummary(const PhotoLibraryPersistentChangeAdapter::CatchUpSummary& summary)
{
    m_summary = summary;
    redraw();
}

void LastCatchUpRow::redraw()
{
    // One formatter for every row of this kind, for the life of the process.
    static const RelativeDateFormatter formatter;
    if (m_summary)
        setLines({}, settingsLine(*m_summary, now(), formatter));
}

} // namespace lv
