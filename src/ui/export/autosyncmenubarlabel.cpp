#include "ui/export/autosyncmenubarlabel.h"

#include "ui/design/icons.h"
#include "ui/export/autosyncstatustexts.h"

namespace lv {

QString AutoSyncMenuBarLabel::symbol(const AutoSyncState& state)
{
    return AutoSyncStatusTexts::menuBarSymbol(state);
}

QString AutoSyncMenuBarLabel::toolTip(const AutoSyncState& state)
{
    return AutoSyncStatusTexts::menuBarStatusLine(state);
}

QIcon AutoSyncMenuBarLabel::icon(const AutoSyncState& state, const QColor& colour)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48})
        icon.addPixmap(Icons::pixmap(symbol(state), size, colour, 1));
    return icon;
}

} // namespace lv
