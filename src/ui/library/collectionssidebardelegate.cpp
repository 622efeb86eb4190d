/*
 * Paints the sidebar's rows from the roles of CollectionsSidebarModel. Section headers are just
 * text; collection rows get the style's background, then the badge at the trailing edge, the
 * symbol at the leading edge and the title in what remains. The badge has to be painted before the
 * title because its position limits the title's width.
 */
#include "ui/library/collectionssidebardelegate.h"

#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/design/typography.h"
#include "ui/library/collectionssidebarmodel.h"
#include "ui/library/sidebarbadgepainter.h"

#include <QApplication>
#include <QPainter>

namespace lv {

namespace {

constexpr int kSpacing = 8;
constexpr int kSymbolSide = 14;
// The Favorites heart.
const QColor kPink(255, 45, 85);

} // namespace

QSize CollectionsSidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // These are minimum heights, 28 for a section and 24 for a row; a larger font still makes the
    // row taller.
    size.setHeight(std::max(size.height(), index.data(CollectionsSidebarModel::IsSectionRole).toBool() ? 28 : 24));
    return size;
}

void CollectionsSidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // With the text cleared, the style's drawControl() below paints the background and selection
    // without a title, which would otherwise appear a second time under the one drawn here.
    item.text.clear();
    const QString title = index.data().toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(CollectionsSidebarModel::IsSectionRole).toBool()) {
        QFont header = Typography::font(Typography::Style::subheadline, option.font);
        header.setWeight(QFont::DemiBold);
        painter->setFont(header);
        painter->setPen(LvPalette::secondary(option.palette));
        painter->drawText(option.rect.adjusted(4, 4, -kSpacing, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
        painter->restore();
        // Leaves before the style is asked to draw, so a header shows no selection or hover; the
        // painter must be restored on this path too.
        return;
    }
    // The option may come without a widget, and then the application's style stands in.
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    const QRect row = option.rect.adjusted(4, 0, -kSpacing, 0);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Returns the x position where the title has to stop.
    const int trailing = paintSidebarBadge(
        *painter,
        {index.data(CollectionsSidebarModel::BadgeTextRole).toString(),
         index.data(CollectionsSidebarModel::BadgeSymbolRole).toString(),
         TimelineRowBadge::Tone(index.data(CollectionsSidebarModel::BadgeToneRole).toInt()), false},
        row, option);
    const bool pink = index.data(CollectionsSidebarModel::SymbolToneRole).toInt() == int(CollectionRowSymbol::Tone::pink);
    // Selection overrides the pink, so the heart stays readable on the highlight colour.
    const QColor symbolColour = selected ? option.palette.color(QPalette::HighlightedText)
                                         : pink ? kPink : LvPalette::secondary(option.palette);
    // Rendered at the device's pixel ratio to stay sharp on high-density screens.
    const QPixmap symbol = Icons::pixmap(index.data(CollectionsSidebarModel::SymbolRole).toString(), kSymbolSide,
                                         symbolColour, painter->device()->devicePixelRatioF());
    painter->drawPixmap(row.left(), row.center().y() - kSymbolSide / 2, symbol);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // For an item starting at x = 0 the row starts at 4, so the title starts at 4 + 14 + 8 = 26.
    const int left = row.left() + kSymbolSide + kSpacing;
    // In a very narrow sidebar the badge can reach past the title's start; the width then becomes
    // 0 instead of negative.
    const QRect text(left, row.top(), std::max(trailing - left, 0), row.height());
    paintSidebarTitle(*painter, text, title);
    painter->restore();
}

} // namespace lv
