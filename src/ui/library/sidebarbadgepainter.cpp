#include "ui/library/sidebarbadgepainter.h"

#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/design/typography.h"

#include <QPainter>
#include <QStyleOptionViewItem>

namespace lv {

namespace {

constexpr int kSpacing = 8;
constexpr int kSymbolSide = 12;

} // namespace

QColor sidebarToneColour(TimelineRowBadge::Tone tone, const QPalette& palette)
{
    switch (tone) {
    case TimelineRowBadge::Tone::orange:
        return LvPalette::orange();
    case TimelineRowBadge::Tone::green:
        return LvPalette::green();
    case TimelineRowBadge::Tone::secondary:
        break;
    }
    return LvPalette::secondary(palette);
}

int paintSidebarBadge(QPainter& painter, const TimelineRowBadge& badge, const QRect& row,
                      const QStyleOptionViewItem& option)
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor tone = selected ? option.palette.color(QPalette::HighlightedText)
                                 : sidebarToneColour(badge.tone, option.palette);
    int trailing = row.right();
    if (!badge.symbol.isEmpty()) {
        const QPixmap symbol = Icons::pixmap(badge.symbol, kSymbolSide, tone, painter.device()->devicePixelRatioF());
        painter.drawPixmap(trailing - kSymbolSide + 1, row.center().y() - kSymbolSide / 2, symbol);
        trailing -= kSymbolSide + kSpacing;
    } else if (!badge.text.isEmpty()) {
        const QFont caption = Typography::font(Typography::Style::caption, option.font);
        painter.setFont(caption);
        painter.setPen(tone);
        const int width = QFontMetrics(caption).horizontalAdvance(badge.text);
        painter.drawText(QRect(trailing - width + 1, row.top(), width, row.height()), Qt::AlignVCenter, badge.text);
        trailing -= width + kSpacing;
    }
    return trailing;
}

} // namespace lv
