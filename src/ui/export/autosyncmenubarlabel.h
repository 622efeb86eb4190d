#pragma once

#include "model/autosyncstate.h"

#include <QColor>
#include <QIcon>
#include <QString>

namespace lv {

// The tray icon of a state: its symbol, and the status line as tooltip and spoken label.
class AutoSyncMenuBarLabel {
public:
    static QString symbol(const AutoSyncState& state);
    static QString toolTip(const AutoSyncState& state);
    // The symbol in `colour` at the sizes trays ask for.
    static QIcon icon(const AutoSyncState& state, const QColor& colour);
};

} // namespace lv
