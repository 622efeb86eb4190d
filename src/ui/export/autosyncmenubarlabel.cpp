/*
 * Turns an auto-sync state into what the tray shows: symbol name and text come from the shared
 * status texts, the disc colour from the state's kind, and icon() draws symbol and disc together.
 * Nothing is cached, so a changed state needs a new icon.
 */
#include "ui/export/autosyncmenubarlabel.h"

#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/export/autosyncstatustexts.h"

#include <QPainter>
#include <QPixmap>

namespace lv {

QString AutoSyncMenuBarLabel::symbol(const AutoSyncState& state)
{
    return AutoSyncStatusTexts::menuBarSymbol(state);
}

QString AutoSyncMenuBarLabel::toolTip(const AutoSyncState& state)
{
    return AutoSyncStatusTexts::menuBarStatusLine(state);
}

QColor AutoSyncMenuBarLabel::discColour(const AutoSyncState& state)
{
    switch (state.kind) {
    case AutoSyncState::Kind::idle:
        return LvPalette::green();
    case AutoSyncState::Kind::scheduled:
    case AutoSyncState::Kind::running:
        return LvPalette::blue();
    case AutoSyncState::Kind::blocked:
        return LvPalette::orange();
    case AutoSyncState::Kind::waiting:
    case AutoSyncState::Kind::disabled:
        break;
    }
    // Waiting and disabled share this neutral grey.
    return QColor(0x76, 0x76, 0x7C);
}

QIcon AutoSyncMenuBarLabel::icon(const AutoSyncState& state)
{
    QIcon icon;
    // One pixmap for each size lets QIcon choose a close match instead of scaling a single image.
    for (const int size : {16, 22, 24, 32, 48}) {
        QPixmap badge(size, size);
        badge.fill(Qt::transparent);
        QPainter painter(&badge);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(discColour(state));
        // The half-pixel inset keeps the smoothed edge inside the pixmap: at 16 the disc spans 0.5
        // to 15.5.
        painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        // At 48 the glyph is 34 (33.6 rounded) and starts at 7; at 16 it is 11 and starts at 2, as
        // the halving drops the remainder.
        const int glyph = qRound(size * 0.7);
        const QPixmap symbolPixmap = Icons::pixmap(symbol(state), glyph, Qt::white, 1);
        painter.drawPixmap((size - glyph) / 2, (size - glyph) / 2, symbolPixmap);
        painter.end();
        icon.addPixmap(badge);
    }
    return icon;
}

} // namespace lv
