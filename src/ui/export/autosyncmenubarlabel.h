#pragma once

#include "model/autoexport/autosyncstate.h"

#include <QColor>
#include <QIcon>
#include <QString>

namespace lv {

// The tray icon of a state: its symbol, and the status line as tooltip and spoken label.
class AutoSyncMenuBarLabel {
public:
    static QString symbol(const AutoSyncState& state);
    static QString toolTip(const AutoSyncState& state);
    // The symbol in white on a disc of the state's colour, at the sizes trays ask for:
    // it reads on dark and light panels alike, whatever the theme's text colour.
    static QIcon icon(const AutoSyncState& state);
    static QColor discColour(const AutoSyncState& state);
};

} // namespace lv
