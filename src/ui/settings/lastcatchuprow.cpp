#include "ui/settings/lastcatchuprow.h"

#include "ui/settings/autosyncstatustexts.h"

namespace lv {

LastCatchUpRow::LastCatchUpRow(QWidget* parent)
    : StatusRow(u"tray.and.arrow.down"_qs, {}, nullptr, parent)
{
}

void LastCatchUpRow::setSummary(const PhotoLibraryPersistentChangeAdapter::CatchUpSummary& summary)
{
    setLines({}, settingsLine(summary));
}

} // namespace lv
